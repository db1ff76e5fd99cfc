#include "ExtractionFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LinuxReports.h"
#include "SharedFolderRule.h"
#include "StatFacts.h"
#include "SystemPathText.h"
#include "WideString.h"

namespace {

constexpr size_t kPathBytes = size_t{4096} * 3;
// As the kernel's own limit on links met while resolving one path.
constexpr int kLinksLimit = 40;

WideBuffer<4096> Directory;  // the directory as opened, and its parent's length in it
size_t directory_length = 0;
size_t parent_length = 0;
char FolderBytes[kPathBytes];
char OwnName[256 * 3];
int extraction_folder = -1;
int extraction_parent = -1;
bool parent_shared_unprotected = false;
bool path_trusted = false;
// The caller's working folder, kept to be restored; -1 while the extraction folder is not the
// working folder (paths below it then go through its descriptor).
int caller_folder = -1;
bool caller_folder_saved = false;

// One walk: what is left of the path, the folders walked so far (resolved, every link replaced by
// what it leads to), and what they said.
char Pending[kPathBytes * 2];
char Scratch[kPathBytes * 2];
char Walked[kPathBytes * 2];
char Shown[kPathBytes * 2];
char LinkTarget[kPathBytes];
int holder = -1;           // the last folder walked (O_PATH)
bool below_shared = false;  // a folder walked so far is one others can write to
bool trusted = false;       // every folder walked is the user's or root's, and only its owner's to write
bool holder_shared_unprotected = false;
int links_followed = 0;

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

FolderFacts factsOf(const struct stat& entry) {
  FolderFacts facts = {};
  facts.exists = true;
  facts.owned_by_user = entry.st_uid == geteuid();
  facts.group_writable = (entry.st_mode & S_IWGRP) != 0;
  facts.others_writable = (entry.st_mode & S_IWOTH) != 0;
  return facts;
}

void takeFolder(int descriptor, const struct stat& entry) {
  closeDescriptor(holder);
  holder = descriptor;
  const bool writable = (entry.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  trusted = trusted && (entry.st_uid == geteuid() || entry.st_uid == 0) && !writable;
  holder_shared_unprotected = writable && (entry.st_mode & S_ISVTX) == 0;
}

// "<first>/<second>" into `destination`; either may lie in it already.
bool copyInto(char* destination, size_t capacity, const char* first, const char* second) {
  const int length = snprintf(Scratch, sizeof Scratch, "%s/%s", first, second);
  if (length < 0 || static_cast<size_t>(length) + 1 > capacity || static_cast<size_t>(length) + 1 > sizeof Scratch)
    return false;
  memcpy(destination, Scratch, static_cast<size_t>(length) + 1);
  return true;
}

void restartAtRoot() {
  const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat entry = {};
  if (root < 0 || fstat(root, &entry) != 0) failFolder("/", errno);
  trusted = true;
  takeFolder(root, entry);
  below_shared = decideFolder(factsOf(entry), false).below_shared;
  Walked[0] = 0;
}

// A link where a folder of the path belongs: followed only where nobody but its maker can have put
// it there (mayFollowLink), by walking what it says in its place.
void readFollowedLink(const char* name) {
  struct stat link = {};
  struct stat holder_entry = {};
  if (fstatat(holder, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || fstat(holder, &holder_entry) != 0)
    failFolder(Shown, errno);
  if (!S_ISLNK(link.st_mode)) failFolder(Shown, ENOTDIR);
  const bool own = link.st_uid == geteuid();
  const LinkFacts facts = {own, link.st_nlink > 1, (holder_entry.st_mode & (S_IWGRP | S_IWOTH)) != 0,
                           (holder_entry.st_mode & S_ISVTX) != 0};
  if (!mayFollowLink(facts)) {
    failUnsafeFolder(Shown, own ? "it is a link in a folder others can write to"
                                : "it belongs to another user, below a folder anyone can write to");
  }
  if (++links_followed > kLinksLimit) failFolder(Shown, ELOOP);
  const ssize_t length = readlinkat(holder, name, LinkTarget, sizeof LinkTarget - 1);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof LinkTarget - 1) failFolder(Shown, length < 0 ? errno : ENAMETOOLONG);
  LinkTarget[length] = 0;
}

enum class Step : uint8_t { folder, link };

// One folder of the path below the holder, made where it is missing, and decided about; a link in
// its place is read into LinkTarget. Every failure ends the start, naming the folder: a start never
// goes on past a folder it could not check.
Step stepInto(const char* name) {
  // A folder made by someone else between the look and the mkdir is looked at once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FolderFacts facts = {};
    struct stat entry = {};
    const int descriptor = openat(holder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
      if (fstat(descriptor, &entry) != 0) failFolder(Shown, errno);
      facts = factsOf(entry);
    } else if (errno == ELOOP || errno == ENOTDIR) {
      readFollowedLink(name);
      return Step::link;
    } else if (errno != ENOENT) {
      failFolder(Shown, errno);
    }
    const FolderDecision decision = decideFolder(facts, below_shared);
    switch (decision.step) {
      case FolderStep::use:
        below_shared = decision.below_shared;
        takeFolder(descriptor, entry);
        return Step::folder;
      case FolderStep::create:
      case FolderStep::createPrivate: {
        const mode_t mode = decision.step == FolderStep::createPrivate ? 0700 : 0755;
        if (mkdirat(holder, name, mode) != 0 && errno != EEXIST) failFolder(Shown, errno);
        break;
      }
      case FolderStep::refuseOwner:
        failUnsafeFolder(Shown, "it belongs to another user, below a folder anyone can write to");
      case FolderStep::refuseWritable:
        failUnsafeFolder(Shown, "others can write to it, below a folder anyone can write to");
    }
  }
  failFolder(Shown, EEXIST);
}

// Walks Pending from the holder, one component at a time. A link's target takes its place in what
// is left (from the root when it is absolute); ".." is the parent of what was walked, found again
// from the root, so that no folder is reached without being checked.
void walkPending() {
  size_t at = 0;
  for (;;) {
    while (Pending[at] == '/') ++at;
    if (Pending[at] == 0) return;
    size_t end = at;
    while (Pending[end] != '/' && Pending[end] != 0) ++end;
    const char separator = Pending[end];
    Pending[end] = 0;
    const char* const name = Pending + at;
    const char* const rest = separator == 0 ? "" : Pending + end + 1;
    if (strcmp(name, ".") == 0) {
      at = end + (separator == 0 ? 0 : 1);
      continue;
    }
    if (strcmp(name, "..") == 0) {
      char* const slash = strrchr(Walked, '/');
      if (slash != nullptr) *slash = 0;
      if (!copyInto(Pending, sizeof Pending, Walked, rest)) failFolder(Walked, ENAMETOOLONG);
      restartAtRoot();
      at = 0;
      continue;
    }
    if (snprintf(Shown, sizeof Shown, "%s/%s", Walked, name) >= static_cast<int>(sizeof Shown))
      failFolder(Walked, ENAMETOOLONG);
    if (stepInto(name) == Step::link) {
      if (!copyInto(Pending, sizeof Pending, LinkTarget, rest)) failFolder(Shown, ENAMETOOLONG);
      if (LinkTarget[0] == '/') restartAtRoot();
      at = 0;
      continue;
    }
    memcpy(Walked, Shown, strlen(Shown) + 1);
    if (separator == 0) return;
    Pending[end] = separator;
    at = end + 1;
  }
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
  if (!encodeSystemText(directory, kAllEscaped, FolderBytes, sizeof FolderBytes, true)) failFolder("/", ENAMETOOLONG);
  char* const last_slash = strrchr(FolderBytes, '/');
  if (last_slash == nullptr || strlen(last_slash + 1) >= sizeof OwnName) failFolder(FolderBytes, ENAMETOOLONG);
  memcpy(OwnName, last_slash + 1, strlen(last_slash + 1) + 1);
  links_followed = 0;
  // The parent first, then the folder's own name from there: the record and the removal of other
  // builds belong beside the name the template gives, wherever a link there leads.
  restartAtRoot();
  *last_slash = 0;
  memcpy(Pending, FolderBytes, strlen(FolderBytes) + 1);
  *last_slash = '/';
  walkPending();
  const int parent = holder;
  parent_shared_unprotected = holder_shared_unprotected;
  holder = fcntl(parent, F_DUPFD_CLOEXEC, 0);
  if (holder < 0) failFolder(Walked, errno);
  memcpy(Pending, OwnName, strlen(OwnName) + 1);
  walkPending();
  path_trusted = trusted && !below_shared;
  extraction_folder = openat(holder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (extraction_folder < 0) failFolder(Walked, errno);
  closeDescriptor(holder);
  // The parent is read (its listing) only to remove other builds; a parent that can be searched
  // but not read still holds the records.
  extraction_parent = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (extraction_parent < 0) {
    extraction_parent = parent;
  } else {
    close(parent);
  }
  if (!caller_folder_saved) {
    caller_folder_saved = true;
    caller_folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (caller_folder >= 0 && fchdir(extraction_folder) != 0) closeDescriptor(caller_folder);
}

int extractionFolder() { return extraction_folder; }
int extractionParent() { return extraction_parent; }
const char* extractionFolderName() { return OwnName; }
bool extractionParentUnprotected() { return parent_shared_unprotected; }
bool extractionPathTrusted() { return path_trusted; }

bool extractionFolderIdentity(FolderIdentity& identity) {
  struct stat entry = {};
  if (extraction_folder < 0 || fstat(extraction_folder, &entry) != 0) return false;
  identity = folderIdentityOf(entry);
  return true;
}

// The name may be a link the walk followed (one that nobody else can have put there): it is
// followed here too.
bool extractionFolderInPlace() {
  struct stat held = {};
  struct stat named = {};
  if (extraction_folder < 0 || extraction_parent < 0 || fstat(extraction_folder, &held) != 0) return true;
  return fstatat(extraction_parent, OwnName, &named, 0) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

bool encodeCachePath(const WideUnit* path, char* bytes, size_t capacity) {
  if (hasPrefix(path, Directory, directory_length)) {
    // Nothing at or below the folder is reached but through the folder that was checked.
    if (extraction_folder < 0) return false;
    const WideUnit* rest = path + directory_length + (path[directory_length] == '\\' ? 1 : 0);
    // Payload names are Unicode text: no escaped byte is taken from them.
    return encodeThrough(caller_folder >= 0 ? -1 : extraction_folder, rest, 0, bytes, capacity);
  }
  if (parent_length > 0 && path[parent_length] == '\\' && hasPrefix(path, Directory, parent_length)) {
    if (extraction_parent < 0) return false;
    return encodeThrough(extraction_parent, path + parent_length + 1, kAllEscaped, bytes, capacity);
  }
  return encodeSystemText(path, kAllEscaped, bytes, capacity, true);
}

void leaveExtractionFolder() {
  if (caller_folder < 0) return;
  fchdir(caller_folder);
  closeDescriptor(caller_folder);
}
