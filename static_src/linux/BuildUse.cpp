#include "BuildUse.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

alignas(8) char Listing[4096];

// A descriptor of the same folder that this process inherited: the sign of an earlier start of the
// same build, when the program starts itself again through the launcher. It is taken again instead
// of a new one, so that a program that restarts itself does not gather a descriptor per restart.
// Every descriptor the launcher opens itself is closed on execve: one without that flag came
// through it.
int inheritedSign(int folder) {
  struct stat own = {};
  if (fstat(folder, &own) != 0) return -1;
  const int listing = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return -1;
  int found = -1;
  for (;;) {
    const long got = syscall(SYS_getdents64, listing, Listing, sizeof Listing);
    if (got <= 0 || found >= 0) break;
    // Each entry is a linux_dirent64: inode (8 bytes), offset (8), length (2), type (1), name.
    for (long at = 0; at < got && found < 0;) {
      uint16_t length = 0;
      memcpy(&length, Listing + at + 16, sizeof length);
      if (length == 0) break;
      const char* name = Listing + at + 19;
      at += length;
      int descriptor = 0;
      for (const char* digit = name; *digit != 0 && descriptor >= 0; ++digit)
        descriptor = *digit >= '0' && *digit <= '9' && descriptor < 100000000 ? descriptor * 10 + (*digit - '0') : -1;
      if (name[0] == 0 || descriptor < 0) continue;
      struct stat entry = {};
      const int flags = fcntl(descriptor, F_GETFD);
      if (descriptor != listing && flags >= 0 && (flags & FD_CLOEXEC) == 0 && fstat(descriptor, &entry) == 0 &&
          S_ISDIR(entry.st_mode) && entry.st_dev == own.st_dev && entry.st_ino == own.st_ino &&
          (fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_RDONLY && (fcntl(descriptor, F_GETFL) & O_PATH) == 0)
        found = descriptor;
    }
  }
  close(listing);
  return found;
}

}  // namespace

int markBuildInUse(int folder) {
  if (folder < 0) return -1;
  int sign = inheritedSign(folder);
  // Without O_CLOEXEC on purpose: the descriptor is the sign, and must outlive the execve.
  if (sign < 0) sign = openat(folder, ".", O_RDONLY | O_DIRECTORY);
  if (sign < 0) return -1;
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  fcntl(sign, F_OFD_SETLK, &lock);
  return sign;
}

bool buildInUse(int folder) {
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(folder, F_OFD_GETLK, &probe) != 0) return true;
  return probe.l_type != F_UNLCK;
}
