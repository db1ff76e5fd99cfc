/*
 * Turns a stat result into what build records and folder checks compare: times in nanoseconds, the
 * device as volume serial, and the inode in the first eight of sixteen id bytes, the rest left
 * zero.
 */
#include "StatFacts.h"

namespace {

uint64_t nanoseconds(const timespec& time) {
  // For example, 2 s and 5 ns give 2000000005.
  return static_cast<uint64_t>(time.tv_sec) * 1000000000ull + static_cast<uint64_t>(time.tv_nsec);
}

void putInode(const struct stat& entry, uint8_t (&file_id)[16]) {
  const auto inode = static_cast<uint64_t>(entry.st_ino);
  // Low byte first: inode 0x0102 gives file_id[0] = 0x02, file_id[1] = 0x01.
  for (size_t i = 0; i < 8; ++i) file_id[i] = static_cast<uint8_t>(inode >> (8 * i));
}

}  // namespace

void fileStateOf(const struct stat& entry, RecordedFileState& state) {
  state = {};
  state.size = static_cast<uint64_t>(entry.st_size);
  state.last_write_time = nanoseconds(entry.st_mtim);
  state.change_time = nanoseconds(entry.st_ctim);
  state.volume_serial = static_cast<uint64_t>(entry.st_dev);
  putInode(entry, state.file_id);
}

FolderIdentity folderIdentityOf(const struct stat& entry) {
  FolderIdentity identity = {};
  identity.volume_serial = static_cast<uint64_t>(entry.st_dev);
  putInode(entry, identity.file_id);
  return identity;
}
