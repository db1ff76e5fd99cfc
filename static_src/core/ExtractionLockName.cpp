/*
 * Both names come from one helper, so a folder's extraction lock and its running sign differ only
 * in prefix: 22 prefix units plus 48 digits make 70, within the 80-unit capacity.
 */
#include "ExtractionLock.h"

namespace {

void appendHexByte(LockName& name, uint8_t value) {
  appendWideChar(name, static_cast<WideUnit>("0123456789abcdef"[value >> 4]));
  appendWideChar(name, static_cast<WideUnit>("0123456789abcdef"[value & 0xF]));
}

void nameAfterFolder(const char* prefix, const FolderIdentity& folder, LockName& name) {
  // Clears the buffer first, so a reused name is not appended to.
  name[0] = 0;
  appendAsciiString(name, prefix);
  // Shifts 56, 48 … 0 take the serial's bytes from most significant down.
  for (int shift = 56; shift >= 0; shift -= 8) appendHexByte(name, static_cast<uint8_t>(folder.volume_serial >> shift));
  for (uint8_t byte : folder.file_id) appendHexByte(name, byte);
}

}  // namespace

void extractionLockName(const FolderIdentity& folder, LockName& name) {
  nameAfterFolder("Local\\onefile-extract-", folder, name);
}

void buildUseName(const FolderIdentity& folder, LockName& name) {
  nameAfterFolder("Local\\onefile-running-", folder, name);
}
