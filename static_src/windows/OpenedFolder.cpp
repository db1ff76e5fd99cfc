#include "OpenedFolder.h"

namespace {

// Volumes with 128-bit ids (ReFS) answer FileIdInfo; FAT and older systems only the 64-bit index,
// which then stands in the first 8 bytes. A volume always answers the same way, so every start
// and remover of one folder names it alike.
bool identityOfOpened(HANDLE folder, FolderIdentity& identity) {
  FILE_ID_INFO id_info;
  if (GetFileInformationByHandleEx(folder, FileIdInfo, &id_info, sizeof id_info)) {
    identity.volume_serial = id_info.VolumeSerialNumber;
    memcpy(identity.file_id, id_info.FileId.Identifier, sizeof identity.file_id);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(folder, &information)) return false;
  identity.volume_serial = information.dwVolumeSerialNumber;
  const uint64_t index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  memset(identity.file_id, 0, sizeof identity.file_id);
  for (size_t i = 0; i < 8; ++i) identity.file_id[i] = static_cast<uint8_t>(index >> (8 * i));
  return true;
}

bool identityAt(const WideUnit* path, DWORD flags, FolderIdentity& identity) {
  HANDLE folder = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO information;
  const bool plain_folder =
      GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &information, sizeof information) &&
      (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  const bool known = plain_folder && identityOfOpened(folder, identity);
  CloseHandle(folder);
  return known;
}

}  // namespace

bool folderIdentity(const WideUnit* path, FolderIdentity& identity) { return identityAt(path, 0, identity); }

bool realFolderIdentity(const WideUnit* path, FolderIdentity& identity) {
  return identityAt(path, FILE_FLAG_OPEN_REPARSE_POINT, identity);
}
