#include "ExtractionFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LinuxReports.h"
#include "SharedFolderRule.h"
#include "SystemPathText.h"
#include "WideString.h"

namespace {

char FolderBytes[4096 * 3];
WideBuffer<4096> Directory;  // the directory as opened, and its parent's length in it
size_t directory_length = 0;
size_t parent_length = 0;
char OwnName[256 * 3];
int extraction_folder = -1;
int extraction_parent = -1;
// The caller's working folder, kept to be restored; -1 while the extraction folder is not the
// working folder (paths below it then go through its descriptor).
int caller_folder = -1;
bool caller_folder_saved = false;

FolderFacts factsOfOpened(int descriptor) {
  FolderFacts facts = {};
  struct stat entry = {};
  if (fstat(descriptor, &entry) != 0) return facts;
  facts.exists = true;
  facts.owned_by_user = entry.st_uid == geteuid();
  facts.group_writable = (entry.st_mode & S_IWGRP) != 0;
  facts.others_writable = (entry.st_mode & S_IWOTH) != 0;
  return facts;
}

// A link where a folder of the path belongs: followed only where nobody but its maker can have put
// it there; the folder it leads to is then judged as any other.
int openThroughLink(int holder, const char* name, const char* shown, FolderFacts& facts) {
  struct stat link = {};
  struct stat holder_entry = {};
  if (fstatat(holder, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
      fstat(holder, &holder_entry) != 0) {
    return -1;  // not a folder: the first file's open reports it
  }
  facts.is_link = true;
  facts.link_owned_by_user = link.st_uid == geteuid();
  const LinkFacts link_facts = {facts.link_owned_by_user, (holder_entry.st_mode & (S_IWGRP | S_IWOTH)) != 0,
                                (holder_entry.st_mode & S_ISVTX) != 0};
  if (!mayFollowLink(link_facts)) {
    failUnsafeFolder(shown, facts.link_owned_by_user ? "it is a link in a folder others can write to"
                                                     : "it belongs to another user, below a folder anyone can write to");
  }
  const int descriptor = openat(holder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  const FolderFacts target = factsOfOpened(descriptor);
  facts.exists = target.exists;
  facts.owned_by_user = target.owned_by_user;
  facts.group_writable = target.group_writable;
  facts.others_writable = target.others_writable;
  return descriptor;
}

// Opens one folder of the path below `holder`, making it where it is missing, and decides about
// it; -1 when it could not be made or opened. `shown` is the path up to it, for reports.
int openFolder(int holder, const char* name, const char* shown, bool& below_shared) {
  // A folder made by someone else between the look and the mkdir is looked at once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FolderFacts facts = {};
    int descriptor = openat(holder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
      facts = factsOfOpened(descriptor);
    } else if (errno == ELOOP || errno == ENOTDIR) {
      descriptor = openThroughLink(holder, name, shown, facts);
      if (descriptor < 0) return -1;
    } else if (errno != ENOENT) {
      return -1;
    }
    const FolderDecision decision = decideFolder(facts, below_shared);
    switch (decision.step) {
      case FolderStep::use:
        below_shared = decision.below_shared;
        return descriptor;
      case FolderStep::create:
      case FolderStep::createPrivate: {
        const mode_t mode = decision.step == FolderStep::createPrivate ? 0700 : 0755;
        if (mkdirat(holder, name, mode) != 0 && errno != EEXIST) return -1;
        break;
      }
      case FolderStep::refuseOwner:
        failUnsafeFolder(shown, "it belongs to another user, below a folder anyone can write to");
      case FolderStep::refuseWritable:
        failUnsafeFolder(shown, "others can write to it, below a folder anyone can write to");
    }
  }
  return -1;
}

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// Walks FolderBytes from the root down, keeping the last two folders open.
void openPath() {
  bool below_shared = false;
  int holder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (holder < 0) return;
  if (decideFolder(factsOfOpened(holder), false).below_shared) below_shared = true;
  int above = -1;
  size_t start = 1;
  for (size_t end = 1;; ++end) {
    const char unit = FolderBytes[end];
    if (unit != '/' && unit != 0) continue;
    // "//" has no folder between its separators.
    if (end > start) {
      FolderBytes[end] = 0;
      const int next = openFolder(holder, FolderBytes + start, FolderBytes, below_shared);
      FolderBytes[end] = unit;
      closeDescriptor(above);
      above = holder;
      holder = next;
      if (holder < 0) break;
      if (end - start < sizeof OwnName) {
        memcpy(OwnName, FolderBytes + start, end - start);
        OwnName[end - start] = 0;
      }
    }
    if (unit == 0) break;
    start = end + 1;
  }
  extraction_parent = holder >= 0 ? above : -1;
  if (holder < 0) closeDescriptor(above);
  extraction_folder = holder;
}

bool hasPrefix(const WideUnit* path, const WideUnit* prefix, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (path[i] != prefix[i]) return false;
  return path[length] == 0 || path[length] == '\\';
}

// "/proc/self/fd/N/" and the rest, or the rest alone when `descriptor` is -1.
bool encodeThrough(int descriptor, const WideUnit* rest, size_t escaped_length, char* bytes, size_t capacity) {
  int used = 0;
  if (descriptor >= 0) {
    used = snprintf(bytes, capacity, "/proc/self/fd/%d/", descriptor);
    if (used <= 0 || static_cast<size_t>(used) >= capacity) return false;
  }
  if (rest[0] == 0) {
    if (static_cast<size_t>(used) + 2 > capacity) return false;
    memcpy(bytes + used, ".", 2);
    return true;
  }
  return encodeSystemText(rest, escaped_length, bytes + used, capacity - static_cast<size_t>(used), true);
}

}  // namespace

void makeExtractionFolder(const WideUnit* directory) {
  closeDescriptor(extraction_folder);
  closeDescriptor(extraction_parent);
  OwnName[0] = 0;
  copyWideString(Directory, directory);
  directory_length = wideLength(Directory);
  parent_length = 0;
  for (size_t i = 0; i < directory_length; ++i)
    if (Directory[i] == '\\') parent_length = i;
  if (!encodeSystemText(directory, kAllEscaped, FolderBytes, sizeof FolderBytes, true)) return;
  openPath();
  if (extraction_folder < 0) return;
  if (!caller_folder_saved) {
    caller_folder_saved = true;
    caller_folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (caller_folder >= 0 && fchdir(extraction_folder) != 0) closeDescriptor(caller_folder);
}

int extractionFolder() { return extraction_folder; }
int extractionParent() { return extraction_parent; }
const char* extractionFolderName() { return OwnName; }

bool extractionFolderIdentity(FolderIdentity& identity) {
  struct stat entry = {};
  if (extraction_folder < 0 || fstat(extraction_folder, &entry) != 0) return false;
  identity = {};
  identity.volume_serial = static_cast<uint64_t>(entry.st_dev);
  const auto inode = static_cast<uint64_t>(entry.st_ino);
  for (size_t i = 0; i < 8; ++i) identity.file_id[i] = static_cast<uint8_t>(inode >> (8 * i));
  return true;
}

bool extractionFolderInPlace() {
  struct stat held = {};
  struct stat named = {};
  if (extraction_folder < 0 || extraction_parent < 0 || fstat(extraction_folder, &held) != 0) return true;
  return fstatat(extraction_parent, OwnName, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

bool encodeCachePath(const WideUnit* path, char* bytes, size_t capacity) {
  if (extraction_folder >= 0 && hasPrefix(path, Directory, directory_length)) {
    const WideUnit* rest = path + directory_length + (path[directory_length] == '\\' ? 1 : 0);
    // Payload names are Unicode text: no escaped byte is taken from them.
    return encodeThrough(caller_folder >= 0 ? -1 : extraction_folder, rest, 0, bytes, capacity);
  }
  if (extraction_parent >= 0 && parent_length > 0 && path[parent_length] == '\\' &&
      hasPrefix(path, Directory, parent_length)) {
    return encodeThrough(extraction_parent, path + parent_length + 1, kAllEscaped, bytes, capacity);
  }
  return encodeSystemText(path, kAllEscaped, bytes, capacity, true);
}

void leaveExtractionFolder() {
  if (caller_folder < 0) return;
  fchdir(caller_folder);
  closeDescriptor(caller_folder);
}
