/*
 * Lets a start mark its build's folder as in use with a named event, and lets a remover look for
 * that mark and take another folder's extraction mutex without waiting. Both names come from the
 * folder's identity.
 */
#include "BuildUse.h"

#include "ExtractionLock.h"

namespace {
// Never closed: the system drops it when the process ends, however it ends.
HANDLE build_use_sign = nullptr;
}  // namespace

void markBuildInUse(const FolderIdentity& folder) {
  LockName name;
  buildUseName(folder, name);
  build_use_sign = CreateEventW(nullptr, TRUE, FALSE, name);
}

bool buildInUse(const FolderIdentity& folder) {
  LockName name;
  buildUseName(folder, name);
  // Only whether an event of that name exists matters, so the handle is closed at once.
  HANDLE sign = OpenEventW(SYNCHRONIZE, FALSE, name);
  if (sign == nullptr) return false;
  CloseHandle(sign);
  return true;
}

HANDLE tryLockExtraction(const FolderIdentity& folder) {
  LockName name;
  extractionLockName(folder, name);
  HANDLE lock = CreateMutexW(nullptr, FALSE, name);
  if (lock == nullptr) return nullptr;
  const DWORD result = WaitForSingleObject(lock, 0);
  // WAIT_ABANDONED counts as taken: a killed start's lock passes to the caller.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return lock;
  CloseHandle(lock);
  return nullptr;
}

void releaseExtraction(HANDLE lock) {
  ReleaseMutex(lock);
  CloseHandle(lock);
}
