#include "CachedFileState.h"

#include "IntactCheck.h"
#include "RecordedStates.h"
#include "WideString.h"

namespace {

constexpr DWORD kProtectiveAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

int64_t readFromHandle(void* file, uint8_t* buffer, uint32_t capacity) {
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(file), buffer, capacity, &got, nullptr)) return -1;
  return got;
}

FolderWalk Walk;
WideBuffer<kFolderWalkCapacity> LinkFolder;

// What the handle shows now, when it shows what it showed before the file was read.
void noteUnchangedState(HANDLE file, const RecordedFileState& before, bool state_before, RecordedFileState* state) {
  RecordedFileState after = {};
  if (state_before && openFileState(file, after) && sameFileState(before, after)) *state = after;
}

bool removeLink(const WideUnit* path, DWORD attributes) {
  // RemoveDirectoryW on a junction or a folder link removes the link and leaves its target alone.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(path) != 0;
  return DeleteFileW(path) != 0;
}

}  // namespace

// The file is opened sharing everything, so that a running copy of the application never stands in
// the way, and may change while it is read: the read-based test then finds it not intact. Its
// length is the full 64-bit one: with only its low 32 bits a file of exactly 4 GiB would checksum
// as no bytes. A file of another length is not read at all.
//
// The common case, an intact file with data, costs what it always did: an open, its length and
// one read (and, when a state is asked for, two queries before and two after the read). A link
// opened as itself has no data of its own, so it never matches an entry with data; the attributes
// are asked for only when the file is empty or does not match. (Asking for them with
// GetFileInformationByHandle on every file, which also queries the volume, tripled the warm start
// under Wine: the state is asked for only where a record keeps it.)
CachedFile inspectCachedFile(const WideUnit* path, uint64_t size, uint32_t stored_checksum, uint8_t* buffer,
                             uint32_t capacity, DWORD& attributes, RecordedFileState* state) {
  attributes = 0;
  if (state != nullptr) *state = {};
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return CachedFile::rewrite;
  LARGE_INTEGER length;
  const bool sized = GetFileSizeEx(file, &length) && static_cast<uint64_t>(length.QuadPart) == size;
  RecordedFileState before = {};
  const bool state_before = state != nullptr && sized && openFileState(file, before);
  if (sized && size > 0 && fileContentMatches(readFromHandle, file, buffer, capacity, size, stored_checksum)) {
    noteUnchangedState(file, before, state_before, state);
    CloseHandle(file);
    return CachedFile::intact;
  }
  FILE_ATTRIBUTE_TAG_INFO tag_information;
  const bool known = GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag_information, sizeof tag_information) != 0;
  const bool empty_file = known && sized && size == 0 &&
                          (tag_information.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  if (empty_file) noteUnchangedState(file, before, state_before, state);
  CloseHandle(file);
  if (!known) return CachedFile::rewrite;
  attributes = tag_information.FileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return CachedFile::replaceLink;
  if (empty_file) return CachedFile::intact;
  return (attributes & kProtectiveAttributes) != 0 ? CachedFile::clearAttributes : CachedFile::rewrite;
}

namespace {

// The file's 64-bit index (what a listing shows as FileId) through ntdll's documented
// NtQueryInformationFile(FileInternalInformation): the Win32 ways to it (GetFileInformationByHandle,
// FileIdInfo) also query the volume, which costs about half a millisecond a file under Wine.
bool fileIndexOf(HANDLE file, uint64_t& index) {
  // An IO_STATUS_BLOCK: a status (in a pointer's room) and a count, which the call fills.
  typedef ULONG_PTR IoStatus[2];
  typedef LONG(WINAPI * QueryFile)(HANDLE, ULONG_PTR*, void*, ULONG, int);
  constexpr int kFileInternalInformation = 6;
  static QueryFile query = reinterpret_cast<QueryFile>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  LARGE_INTEGER number;
  IoStatus status = {0, 0};
  if (query != nullptr && query(file, status, &number, sizeof number, kFileInternalInformation) >= 0) {
    index = static_cast<uint64_t>(number.QuadPart);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

}  // namespace

// The size, times and id come from the handle; the volume's serial is the one
// GetVolumeInformationByHandleW gave for the extraction directory, which a listing's states carry
// too (listedVolumeSerial), rather than asking the volume again for every file.
bool openFileState(HANDLE file, RecordedFileState& state) {
  FILE_BASIC_INFO times;
  FILE_STANDARD_INFO standard;
  uint64_t index = 0;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) || standard.Directory ||
      (times.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !fileIndexOf(file, index))
    return false;
  state = {};
  state.size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  state.last_write_time = static_cast<uint64_t>(times.LastWriteTime.QuadPart);
  state.change_time = static_cast<uint64_t>(times.ChangeTime.QuadPart);
  state.volume_serial = listedVolumeSerial();
  for (size_t i = 0; i < 8; ++i) state.file_id[i] = static_cast<uint8_t>(index >> (8 * i));
  return true;
}

bool clearWayForFile(const WideUnit* path, CachedFile state, DWORD attributes) {
  switch (state) {
    case CachedFile::replaceLink: return removeLink(path, attributes);
    case CachedFile::clearAttributes: {
      const DWORD kept = attributes & ~kProtectiveAttributes;
      // Best effort: when it fails, the open reports the path as it always did.
      SetFileAttributesW(path, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
      return true;
    }
    case CachedFile::intact:
    case CachedFile::rewrite: return true;
  }
  return true;
}

FolderKind folderKindOnDisk(const WideUnit* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderKind::missing;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FolderKind::link : FolderKind::real;
}

bool removeFolderLinks(const WideUnit* path, size_t base_length, FolderKindQuery kindOf) {
  switch (firstFolderLink(path, base_length, Walk, LinkFolder, kindOf)) {
    case FolderOnWay::real: return true;
    case FolderOnWay::missing: break;  // the writer makes it, and those below it, as real ones
    case FolderOnWay::link:
      if (!removeLink(LinkFolder, GetFileAttributesW(LinkFolder))) {
        Walk.known_length = 0;
        return false;
      }
      break;
  }
  rememberFoldersOf(path, base_length, Walk);
  return true;
}
