// One extraction at a time per extraction directory. Launchers started together would otherwise
// each test and write the same files: a second start could truncate a file under the first one's
// running child, or fail to open a file that child has open. A named mutex in the session's local
// namespace, named after the directory's identity as the file system gives it, is held from the
// first checksum to the last file closed. A mutex left behind by a launcher that was killed is simply taken over: a file it
// left half-written fails its checksum and is written again.
#pragma once

#include "BuildRecord.h"
#include "OnefilePlatform.h"
#include "WideString.h"

// Named after what the folder is, not how it was reached: one folder has many paths (a drive letter
// and a UNC path to the same share, a subst drive, 8.3 names, letter case that only the file
// system folds), and two starts that reached it by different paths must still exclude each other.
constexpr size_t kLockNameCapacity = 80;
using LockName = WideBuffer<kLockNameCapacity>;

// "Local\onefile-extract-", the volume serial as 16 lower-case hexadecimal digits (most
// significant first), then the 16 bytes of the file id as 32 digits, in their order.
void extractionLockName(const FolderIdentity& folder, LockName& name);

// "Local\onefile-running-" and the same digits: the name of the sign that a start of the build in
// that folder is running (BuildUse.h).
void buildUseName(const FolderIdentity& folder, LockName& name);

// Best effort: when the folder's identity or the mutex cannot be had, extraction goes on unlocked.
void lockExtractionDirectory(const WideUnit* directory);
// Releases the lock when this thread holds it; does nothing when no lock is held, so every report
// calls it before its box may keep the launcher alive for a minute.
void unlockExtractionDirectory();
