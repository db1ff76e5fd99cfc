// Which folder a path names, as the file system gives it for the opened folder: its volume serial
// and file id. Paths are many (drive letters and UNC paths to one share, subst drives, 8.3 names,
// letter case that only the file system folds); the identity is one, so the locks and signs that
// starts and removers must agree on are named after it, and a record says which folder it is for
// with it.
#pragma once

#include <windows.h>

#include "BuildRecord.h"

// The folder at `path`, whatever links on the way lead there: the start's own folder. False when
// it cannot be opened or is no folder.
bool folderIdentity(const WideUnit* path, FolderIdentity& identity);

// The folder itself at `path`, never what a link or junction there points to: false for a reparse
// point, for anything that is no folder and when it cannot be opened. What a remover looks at.
bool realFolderIdentity(const WideUnit* path, FolderIdentity& identity);
