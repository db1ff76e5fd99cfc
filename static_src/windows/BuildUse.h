// The signs that a build's folder is in use, which a start that removes other builds' folders must
// respect. Windows refuses to rename a folder while a file in it is open or loaded, but other
// systems that run Windows programs may not, and a start that is still checking its files has none
// of them open. So every start also holds a named event, named after its extraction folder's
// identity (OpenedFolder.h), from before its first check until it ends, and takes the folder's
// extraction lock while it checks and writes: a remover that finds the event, or cannot take the
// lock at once, leaves the folder alone. A folder whose identity cannot be had has no names: a
// start there runs unlocked and unmarked, and a remover leaves it alone.
#pragma once

#include <windows.h>

#include "BuildRecord.h"
#include "OnefilePlatform.h"

// The start's own lock (ExtractionLock.h), for a folder whose identity it has.
void lockExtractionFolder(const FolderIdentity& folder);

// Best effort: held until the process ends, so a launcher that is killed drops it too.
void markBuildInUse(const FolderIdentity& folder);

// True when a running start holds the sign for `folder`.
bool buildInUse(const FolderIdentity& folder);

// Takes the extraction lock of another folder without waiting; null when a start holds it (or it
// cannot be had). The lock of a start that was killed is taken over.
HANDLE tryLockExtraction(const FolderIdentity& folder);
void releaseExtraction(HANDLE lock);
