#include "ExtractionLock.h"

#include <windows.h>

#include "BuildUse.h"
#include "OnefileSplashScreen.h"
#include "OpenedFolder.h"

namespace {
HANDLE extraction_mutex = nullptr;
}

void lockExtractionFolder(const FolderIdentity& folder) {
  LockName name;
  extractionLockName(folder, name);
  extraction_mutex = CreateMutexW(nullptr, FALSE, name);
  if (extraction_mutex == nullptr) return;
  // WAIT_ABANDONED: the owner was killed mid-extraction; the mutex is ours now.
  // Another start may extract for a long while; the splash meanwhile must not look hung.
  const DWORD result = waitKeepingSplashResponsive(extraction_mutex, INFINITE);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    CloseHandle(extraction_mutex);
    extraction_mutex = nullptr;
  }
}

void lockExtractionDirectory(const WideUnit* directory) {
  FolderIdentity folder;
  if (folderIdentity(directory, folder)) lockExtractionFolder(folder);
}

void unlockExtractionDirectory() {
  if (extraction_mutex == nullptr) return;
  ReleaseMutex(extraction_mutex);
  CloseHandle(extraction_mutex);
  extraction_mutex = nullptr;
}
