// Whether a build record may be believed: a record says which files a remover deletes, so one that
// another user put there, or could have rewritten, is no record of this user's builds.
//
// Believed: a record owned by the user the launcher runs as (or by the owner that user's token
// gives new files, the Administrators group for an elevated start), whose DACL lets no one else
// write it. "Anyone else" is kept simple: an entry that allows writing the data, appending, or
// changing the permissions or the owner, to any account other than the owner, the user, SYSTEM and
// the Administrators group, counts; so does a record without a DACL (everyone may write it). Deny
// entries are not weighed against allow entries: one allow entry for others is enough. A file
// system that keeps no security (FAT, exFAT) gives no owner and no DACL, or fails the query: either
// way no record there is believed, and no build there is removed.
#pragma once

#include <windows.h>

#include "OnefilePlatform.h"

// `record` must be open with READ_CONTROL (GENERIC_READ has it). False when any of it cannot be
// read.
bool recordIsUsersOwn(HANDLE record);
