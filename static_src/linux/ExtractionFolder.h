// The extraction directory and the folders above it, made where missing and checked on the way
// from the root down (SharedFolderRule.h), then held open: every later step of the start (the lock,
// the checks, the writes, the record, the removal of old builds and the program's start) reaches
// the folder through the descriptor it checked, never through the path again, so that a folder
// renamed away, or a link put in its place, after the check changes nothing the start does.
//
// Each component is opened relative to the one above it without following a link (O_PATH, so that
// a folder that can be searched but not read is passed); a link is followed only where nobody but
// its maker can have put it (mayFollowLink), by walking its target the same way. While the start checks
// and writes files, its working folder is the extraction folder and the payload's names are
// relative to it; the caller's working folder is restored before the program starts.
#pragma once

#include "BuildRecord.h"
#include "OnefilePlatform.h"

// `directory` is the expanded extraction directory (absolute, "\" between components). Makes what
// is missing, private below a folder others can write to, opens it and its parent, and makes it the
// working folder; ends the launcher with a report naming the folder when one on the way is another
// user's or writable by others below such a folder, a link that may not be followed, or a folder
// that cannot be made or opened.
void makeExtractionFolder(const WideUnit* directory);

// The descriptors of the folder and of its parent (-1 before makeExtractionFolder). The parent may
// be one that can be searched but not listed (O_PATH).
int extractionFolder();
int extractionParent();
// Whether others (or the group) can write to the parent and it is not sticky: anyone could rename
// or replace what the start leaves there, so it keeps no record there.
bool extractionParentUnprotected();
// Whether every folder on the resolved path is the user's or root's and only its owner can write
// to it: then no one else can make the path name another folder.
bool extractionPathTrusted();
// The folder's last component as the system takes it.
const char* extractionFolderName();
// What the file system says the opened folder is; false when it could not be opened.
bool extractionFolderIdentity(FolderIdentity& identity);

// Whether the folder held open is still the one its parent holds under its name. A newer build's
// start may have removed it while this start waited for its lock.
bool extractionFolderInPlace();

// `path`, a full path at or below the extraction directory or beside it in its parent, as the
// system takes it: relative to the working folder below it, through the parent's descriptor beside
// it (/proc/self/fd). Any other path is encoded as it stands. False when the bytes do not fit.
bool encodeCachePath(const WideUnit* path, char* bytes, size_t capacity);

// Makes the caller's working folder the working folder again, before the program starts.
void leaveExtractionFolder();
