#include "BuildRemoval.h"

#include <windows.h>

#include <atomic>

#include "BuildRecordFile.h"
#include "BuildUse.h"
#include "CachedFileState.h"
#include "FolderWalk.h"
#include "LauncherSettings.h"
#include "NameCase.h"
#include "OpenedFolder.h"
#include "PayloadExtraction.h"
#include "RecordOwner.h"
#include "SupersededBuilds.h"
#include "WideString.h"

namespace {

// Long enough for the folders of a usual application, short enough that a command-line tool
// called after an update is not held up noticeably; what is left is done by later starts.
constexpr DWORD kRemovalGraceMilliseconds = 2000;
// Folders looked at per start; more are left to later starts (chooseBuildsToKeep is safe on a part).
constexpr size_t kCandidatesLimit = 64;
constexpr size_t kFolderNameCapacity = 256;
constexpr size_t kPathCapacity = 4096 + 64;
// Removal is no hurry: a small buffer for the check of each file before it is deleted.
constexpr uint32_t kCheckSize = 1 << 16;

HANDLE removal_thread = nullptr;
std::atomic<bool> stop_requested{false};

// The folder that holds the builds, with its trailing "\".
WideBuffer<kPathCapacity> ParentPath;
WideBuffer<kFolderNameCapacity> OwnFolder;
BuildRecordIdentity Current;
BuildRecordIdentity Found;

struct Candidate {
  WideUnit folder[kFolderNameCapacity];
};
Candidate Candidates[kCandidatesLimit];
BuildCandidate Ranks[kCandidatesLimit];
// False for a build whose last removal failed less than a day ago: it is ranked, not tried.
bool Due[kCandidatesLimit];
uint64_t start_time = 0;
size_t candidate_count = 0;

WideBuffer<kPathCapacity> SearchPath;
WideBuffer<kPathCapacity> FolderPath;
WideBuffer<kPathCapacity> RecordPath;
WideBuffer<kPathCapacity> TemporaryRecordPath;
WideBuffer<kPathCapacity> RemovingPath;
WideBuffer<kPathCapacity> FilePath;
FolderWalk Walk;
WideBuffer<kFolderWalkCapacity> LinkFolder;
size_t base_length = 0;
WideBuffer<kPathCapacity> LastParent;
RecordFile Record;
// The folder being looked at, and the identity it had when it was opened: every read of its record
// must name both.
const WideUnit* candidate_folder = nullptr;
FolderIdentity Checked;
EntryNameBuffer RecordedName;
uint8_t CheckBuffer[kCheckSize];
uint8_t RewriteBuffer[65536];

// The state of the folder being emptied.
bool delete_failed = false;
bool interrupted = false;

void pathInParent(WideBuffer<kPathCapacity>& path, const WideUnit* folder, const WideUnit* suffix) {
  copyWideString(path, ParentPath);
  appendWideString(path, folder);
  appendWideString(path, suffix);
}

bool sameText(const WideUnit* a, const WideUnit* b) { return wcscmp(a, b) == 0; }

bool isRealFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

uint64_t asNumber(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

uint64_t fileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return asNumber(now);
}

// A build that is kept is marked as just used, so that the most recently used are the ones kept.
void touchOwnRecord() {
  if (activeLauncherSettings().keep_builds == 0 || ownBuildRecordWritten()) return;
  pathInParent(RecordPath, OwnFolder, kBuildRecordSuffix);
  HANDLE record = CreateFileW(RecordPath, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (record == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SetFileTime(record, nullptr, nullptr, &now);
  CloseHandle(record);
}

bool isOtherBuildOfThisProduct(const WideUnit* folder) {
  if (samePathFolded(folder, OwnFolder)) return false;
  pathInParent(RecordPath, folder, kBuildRecordSuffix);
  const bool read = openRecordFile(Record, RecordPath, Found);
  closeRecordFile(Record);
  return read && sameRecordProduct(Found, Current);
}

void collectCandidates() {
  candidate_count = 0;
  copyWideString(SearchPath, ParentPath);
  appendAsciiString(SearchPath, "*");
  appendWideString(SearchPath, kBuildRecordSuffix);
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(SearchPath, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    Candidate& candidate = Candidates[candidate_count];
    if (!folderOfRecordName(found.cFileName, candidate.folder, kFolderNameCapacity)) continue;
    if (!isOtherBuildOfThisProduct(candidate.folder)) continue;
    Ranks[candidate_count] = {asNumber(found.ftLastWriteTime), false};
    Due[candidate_count] = removalDue(Found.folder.last_failed_removal, start_time, kRemovalRetryFileTime);
    ++candidate_count;
  } while (candidate_count < kCandidatesLimit && FindNextFileW(search, &found));
  FindClose(search);
}

// The record at RecordPath as far as its identity: the user's own, of this product, and written for
// the folder being looked at, that very object. A record copied or renamed beside another folder,
// or one that names no folder, fails here.
bool openAgreeingRecord() {
  return openRecordFile(Record, RecordPath, Found) && recordIsUsersOwn(Record.file) &&
         sameRecordProduct(Found, Current) && recordNamesFolder(Found, candidate_folder, Checked);
}

// Reads the whole record, handing every file to `visit`; true when it ended as a record must. It is
// opened anew each time, so it must agree each time.
bool eachRecordedFile(void (*visit)(const WideUnit* name, uint64_t size, uint32_t stored_checksum)) {
  bool complete = openAgreeingRecord();
  while (complete) {
    uint64_t size = 0;
    uint32_t stored_checksum = 0;
    const RecordStatus status = nextRecordedFile(Record.reader, RecordedName, size, stored_checksum);
    if (status != RecordStatus::ok) {
      complete = status == RecordStatus::end;
      break;
    }
    if (visit != nullptr) visit(RecordedName, size, stored_checksum);
  }
  closeRecordFile(Record);
  return complete;
}

bool writeToHandle(void* context, const uint8_t* bytes, size_t length) {
  DWORD written = 0;
  return WriteFile(static_cast<HANDLE>(context), bytes, static_cast<DWORD>(length), &written, nullptr) != 0 &&
         written == length;
}

void setFilePath(const WideUnit* name) {
  copyWideString(FilePath, RemovingPath);
  appendWideChar(FilePath, L'\\');
  appendWideString(FilePath, name);
}

// Whether a folder between the folder being emptied and the file is a link or junction: what lies
// beyond it is not the build's.
bool passesThroughLink(const WideUnit* path) {
  return firstFolderLink(path, base_length, Walk, LinkFolder, folderKindOnDisk) == FolderOnWay::link;
}

// Whether another program holds the file open without letting others read it: what it holds is
// not known, so the build cannot be said to be gone or to be the application's.
bool heldWithoutSharing(const WideUnit* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Deletes the file when it still holds what was unpacked; a changed file is the application's now.
void deleteUnpackedFile(const WideUnit* name, uint64_t size, uint32_t stored_checksum) {
  if (stop_requested.load()) interrupted = true;
  if (interrupted) return;
  setFilePath(name);
  if (passesThroughLink(FilePath)) return;
  DWORD attributes = 0;
  if (inspectCachedFile(FilePath, size, stored_checksum, CheckBuffer, kCheckSize, attributes, nullptr) !=
      CachedFile::intact) {
    if (heldWithoutSharing(FilePath)) delete_failed = true;
    return;
  }
  if (DeleteFileW(FilePath)) return;
  // The application may have made its file read-only; the file is still the build's.
  const DWORD current = GetFileAttributesW(FilePath);
  if (current != INVALID_FILE_ATTRIBUTES && (current & FILE_ATTRIBUTE_READONLY) != 0 &&
      SetFileAttributesW(FilePath, FILE_ATTRIBUTE_NORMAL) && DeleteFileW(FilePath))
    return;
  delete_failed = true;
}

// Removes the folders on the way to the file, innermost first, where nothing is left in them. Every
// file's folders are tried after all files are gone, so a folder is tried last after its subfolders.
void removeEmptyFolders(const WideUnit* name, uint64_t, uint32_t) {
  size_t end = wideLength(name);
  while (end > 0 && name[end - 1] != '\\') --end;
  if (end == 0) return;
  setFilePath(name);
  const size_t parent_end = base_length + 1 + end - 1;
  FilePath[parent_end] = 0;
  if (sameText(FilePath, LastParent)) return;  // the same folders were just tried
  copyWideString(LastParent, FilePath);
  for (size_t cut = parent_end; cut > base_length; --cut) {
    if (FilePath[cut] != '\\' && FilePath[cut] != 0) continue;
    FilePath[cut] = 0;
    if (isRealFolder(GetFileAttributesW(FilePath))) RemoveDirectoryW(FilePath);
  }
}

// Deletes the build's files in the folder under its temporary name; true when the folder is gone.
bool emptyRemovingFolder() {
  base_length = wideLength(RemovingPath);
  Walk.known_length = 0;
  LastParent[0] = 0;
  delete_failed = false;
  interrupted = false;
  if (!eachRecordedFile(deleteUnpackedFile) || interrupted) return false;
  eachRecordedFile(removeEmptyFolders);
  if (RemoveDirectoryW(RemovingPath)) return true;
  // What the application left keeps the folder; anything else is a removal that failed.
  if (GetLastError() != ERROR_DIR_NOT_EMPTY) delete_failed = true;
  return false;
}

void finishRemoval() {
  DeleteFileW(RecordPath);
  DeleteFileW(TemporaryRecordPath);
}

bool absent(const WideUnit* path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

enum class Standing : uint8_t {
  folder,    // the folder is there under its own name
  removing,  // only under its temporary name: an earlier removal stopped before its end
  gone,      // neither is there: only the record is left
  unknown,   // not a plain folder, cannot be opened, or a half-removed folder beside one made anew
};

// Which object a removal would act on, with its identity in Checked.
Standing standingOfCandidate() {
  const bool folder_absent = absent(FolderPath);
  const bool removing_absent = absent(RemovingPath);
  if (!folder_absent) {
    // What is left under the temporary name is not this record's folder; neither is judged.
    if (!removing_absent) return Standing::unknown;
    return realFolderIdentity(FolderPath, Checked) ? Standing::folder : Standing::unknown;
  }
  if (!removing_absent) return realFolderIdentity(RemovingPath, Checked) ? Standing::removing : Standing::unknown;
  return Standing::gone;
}

// Only the record of a folder that is gone is left: it goes too, when it is the user's own record
// of this product for a folder of that name.
void forgetGoneFolder() {
  const bool agrees = openRecordFile(Record, RecordPath, Found) && recordIsUsersOwn(Record.file) &&
                      sameRecordProduct(Found, Current) && Found.folder.known &&
                      sameText(Found.folder.name, candidate_folder);
  closeRecordFile(Record);
  if (agrees) finishRemoval();
}

// Renames the checked folder to its temporary name; false when it cannot be, or when what was
// renamed is another object than the one checked (it was swapped in meanwhile and gets its name
// back untouched).
bool renameCheckedFolder() {
  if (!MoveFileExW(FolderPath, RemovingPath, 0)) return false;
  FolderIdentity renamed;
  if (realFolderIdentity(RemovingPath, renamed) && sameFolderIdentity(renamed, Checked)) return true;
  MoveFileExW(RemovingPath, FolderPath, 0);
  return false;
}

// The record written again with one more failed removal and its time, so that later starts leave
// the build alone until the wait has passed (removalDue): each try reads all of its files. Its list
// is copied as it stands; the states are not, which only a start of the old build would read, and
// it then checks every file. Under the build's extraction lock, as every other writer of its records.
void noteFailedRemoval() {
  bool sound = openAgreeingRecord();
  HANDLE target = sound ? CreateFileW(TemporaryRecordPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)
                        : INVALID_HANDLE_VALUE;
  if (target != INVALID_HANDLE_VALUE) {
    Found.folder.failed_removals += Found.folder.failed_removals < 0xFFFFFFFFu ? 1 : 0;
    Found.folder.last_failed_removal = fileTimeNow();
    BuildRecordWriter writer = {RewriteBuffer, sizeof RewriteBuffer, 0, 0, false, writeToHandle, target, false};
    beginBuildRecord(writer, Found);
    uint64_t copied = 0;
    sound = copyRecordedFiles(Record.reader, &writer, copied) && finishBuildRecord(writer);
    CloseHandle(target);
    // The reader's handle goes first: the replace needs the record free of it.
    closeRecordFile(Record);
    if (!sound || !MoveFileExW(TemporaryRecordPath, RecordPath, MOVEFILE_REPLACE_EXISTING))
      DeleteFileW(TemporaryRecordPath);
  }
  closeRecordFile(Record);
}

void removeBuild(Standing standing) {
  // Windows refuses to rename a folder with a file open or loaded inside it: that build is in use,
  // as when its sign is up, and the next start looks again. That costs a read of its record, not
  // of its files.
  if (standing == Standing::folder && !renameCheckedFolder()) return;
  if (emptyRemovingFolder()) {
    finishRemoval();
    return;
  }
  // Stopped at the end of the grace time: nothing failed, the next start goes on.
  if (interrupted) {
    MoveFileExW(RemovingPath, FolderPath, 0);
    return;
  }
  const bool restored = MoveFileExW(RemovingPath, FolderPath, 0) != 0;
  // Only the application's own files are left: the folder is theirs from now on.
  if (restored && !delete_failed) {
    DeleteFileW(RecordPath);
    return;
  }
  noteFailedRemoval();
}

void setCandidatePaths(const WideUnit* folder) {
  candidate_folder = folder;
  pathInParent(FolderPath, folder, WIDE_TEXT(""));
  pathInParent(RecordPath, folder, kBuildRecordSuffix);
  pathInParent(TemporaryRecordPath, folder, kBuildRecordSuffix);
  appendAsciiString(TemporaryRecordPath, ".tmp");
  pathInParent(RemovingPath, folder, kRemovingFolderSuffix);
}

// The folder is opened, and its record must name it, before anything else: its lock and sign are
// named after its identity, and nothing is renamed or deleted for a record that names another
// folder. A folder whose identity cannot be had has no lock to take and is left alone.
void removeWhenUnused(const WideUnit* folder) {
  setCandidatePaths(folder);
  const Standing standing = standingOfCandidate();
  if (standing == Standing::gone) forgetGoneFolder();
  if (standing != Standing::folder && standing != Standing::removing) return;
  // A checked record first: its names decide what is deleted.
  if (!eachRecordedFile(nullptr)) return;
  HANDLE lock = tryLockExtraction(Checked);
  if (lock == nullptr) return;
  if (!buildInUse(Checked)) removeBuild(standing);
  releaseExtraction(lock);
}

DWORD WINAPI removeChosenBuilds(void*) {
  for (size_t i = 0; i < candidate_count && !stop_requested.load(); ++i)
    if (!Ranks[i].keep && Due[i]) removeWhenUnused(Candidates[i].folder);
  return 0;
}

}  // namespace

void startBuildRemoval() {
  if (!buildRemovalApplies()) return;
  size_t parent_length = 0;
  size_t name_start = 0;
  if (!splitExtractionDirectory(TargetDirectory, parent_length, name_start)) return;
  if (wideLength(TargetDirectory) - name_start >= kFolderNameCapacity || parent_length + 2 >= 4096) return;
  copyWideString(ParentPath, TargetDirectory);
  ParentPath[parent_length + 1] = 0;
  copyWideString(OwnFolder, TargetDirectory + name_start);
  currentBuildIdentity(Current);
  // Looking costs a listing of one folder, done here; a thread (and its stack) only when there is
  // a folder to remove, which is rare: once after an update.
  touchOwnRecord();
  start_time = fileTimeNow();
  collectCandidates();
  chooseBuildsToKeep(Ranks, candidate_count, activeLauncherSettings().keep_builds);
  bool any_to_remove = false;
  for (size_t i = 0; i < candidate_count; ++i) any_to_remove = any_to_remove || (!Ranks[i].keep && Due[i]);
  if (!any_to_remove) return;
  removal_thread = CreateThread(nullptr, 65536, removeChosenBuilds, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

void finishBuildRemoval() {
  if (removal_thread == nullptr) return;
  if (WaitForSingleObject(removal_thread, kRemovalGraceMilliseconds) == WAIT_TIMEOUT) {
    stop_requested.store(true);
    WaitForSingleObject(removal_thread, INFINITE);
  }
  CloseHandle(removal_thread);
  removal_thread = nullptr;
}
