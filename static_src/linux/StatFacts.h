// What stat says about a file or a folder, in the shapes the build records keep: a file's state
// (RecordedFileState) and a folder's identity (FolderIdentity), the device as the volume serial and
// the inode in the first 8 bytes of the file id, times in nanoseconds.
#pragma once

#include <sys/stat.h>

#include "BuildRecord.h"

void fileStateOf(const struct stat& entry, RecordedFileState& state);
FolderIdentity folderIdentityOf(const struct stat& entry);
