// One extraction at a time per directory on Linux: flock on the extraction folder itself, through
// the descriptor that was checked (ExtractionFolder.h). The kernel drops the lock with the last
// descriptor, so a start that is killed leaves nothing held, and nothing is written beside the
// folder (where a shared folder such as /tmp would let others put a file of that name first). The
// descriptor does not survive the program's start.
#include "ExtractionLock.h"

#include <errno.h>
#include <sys/file.h>

#include "ExtractionFolder.h"

namespace {
int locked_folder = -1;

// A newer build's start removes this build's folder under the same lock (BuildRemoval.h): a start
// that waited for it may hold the lock of a folder that is gone, and then makes it anew.
bool lockOnce() {
  const int folder = extractionFolder();
  if (folder < 0) return true;
  while (flock(folder, LOCK_EX) != 0) {
    if (errno != EINTR) return true;
  }
  if (extractionFolderInPlace()) {
    locked_folder = folder;
    return true;
  }
  flock(folder, LOCK_UN);
  return false;
}
}  // namespace

// Best effort, as on Windows: where the folder cannot be opened or locked (a file system without
// flock), extraction goes on unlocked.
void lockExtractionDirectory(const WideUnit* directory) {
  // Removals are rare and a folder is removed once: a few tries are plenty.
  for (int attempt = 0; attempt < 4 && !lockOnce(); ++attempt) makeExtractionFolder(directory);
}

void unlockExtractionDirectory() {
  if (locked_folder < 0) return;
  flock(locked_folder, LOCK_UN);
  locked_folder = -1;
}
