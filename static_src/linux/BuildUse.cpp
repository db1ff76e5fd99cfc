#include "BuildUse.h"

#include <fcntl.h>
#include <unistd.h>

int markBuildInUse(int folder) {
  if (folder < 0) return -1;
  // Without O_CLOEXEC on purpose: the descriptor is the sign, and must outlive the execve.
  const int sign = openat(folder, ".", O_RDONLY | O_DIRECTORY);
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
