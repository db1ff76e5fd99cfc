#include "BuildRecordFile.h"

#include "DirectoryCreation.h"
#include "LauncherSettings.h"
#include "RecordedStates.h"
#include "SupersededBuilds.h"
#include "TemplateSyntax.h"
#include "WideString.h"

namespace {

constexpr size_t kRecordPathCapacity = 4096 + 64;
WideBuffer<kRecordPathCapacity> OwnRecordPath;
WideBuffer<kRecordPathCapacity> OwnRecordTemporaryPath;
WideBuffer<4096> OwnDirectory;
HANDLE own_record_file = INVALID_HANDLE_VALUE;
bool own_record_written = false;
uint8_t RecordWriteBuffer[65536];
BuildRecordWriter own_writer;
uint64_t own_files = 0;  // files added to the record being written
RecordFile own_check = {INVALID_HANDLE_VALUE, {}};
BuildRecordIdentity OwnIdentity;

// Checking only changed files: whether this start wants states, whether the record's are trusted,
// and whether every file so far showed its recorded state.
bool states_wanted = false;
bool states_kept = false;  // and the volume keeps what a state needs
bool record_current = false;
bool states_trusted = false;
bool all_as_recorded = false;
uint8_t StateBuffer[256 * kRecordedStateLength];
RecordedStateReader recorded_states;
RecordedFileState Recorded;
RecordedFileState Found;
// When the record in place was last written (a FILETIME, racyState).
uint64_t record_written = 0;
// NTFS stamps a file's times from the system clock, which moves once per timer tick: at most
// 15.625 ms, the default and the coarsest tick. A file changed again within the tick in which its
// state was taken keeps the same times, so a state not older than its record's writing by 20 ms is
// never trusted (Git's rule for racily clean files): that file is read at the next start. 20 ms in
// FILETIME units of 100 ns.
constexpr uint64_t kTimeGranularity = 200000;
// What each file showed when this start verified or wrote it, in payload order: what the record
// keeps. Files past the room are recorded without a state.
constexpr uint64_t kVerifiedCapacity = uint64_t{1} << 16;
RecordedFileState Verified[kVerifiedCapacity];

const WideUnit kTemporarySuffix[] = WIDE_TEXT(".tmp");

bool writeToFile(void* context, const uint8_t* bytes, size_t length) {
  DWORD written = 0;
  return WriteFile(static_cast<HANDLE>(context), bytes, static_cast<DWORD>(length), &written, nullptr) != 0 &&
         written == length;
}

size_t readFromFile(void* context, uint8_t* into, size_t capacity) {
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(context), into, static_cast<DWORD>(capacity), &got, nullptr)) return 0;
  return got;
}


// Whether a record in place was written for this folder as it is now: a folder made anew (or a
// record that names none) gets a record that names it, so that a remover can act on it.
uint64_t lastWriteTime(HANDLE file) {
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times)) return 0;
  return static_cast<uint64_t>(times.LastWriteTime.QuadPart);
}

bool racyState(const RecordedFileState& state) {
  return state.last_write_time + kTimeGranularity >= record_written ||
         state.change_time + kTimeGranularity >= record_written;
}

bool sameRecordedFolder(const RecordedFolder& found, const RecordedFolder& own) {
  return found.known == own.known && (!own.known || (wcscmp(found.name, own.name) == 0 &&
                                                     sameFolderIdentity(found.identity, own.identity)));
}

// A record already in place for this very build is kept: which files were checked or repaired
// does not change what the build put there. Without states wanted only its identity is read, as
// before; with them it is read whole, and its states are then read one by one as the files are
// checked, through the handle kept open.
bool ownRecordIsCurrent() {
  BuildRecordIdentity found;
  const bool current = openRecordFile(own_check, OwnRecordPath, found) && sameRecordIdentity(found, OwnIdentity) &&
                       sameRecordedFolder(found.folder, OwnIdentity.folder) &&
                       (!states_wanted || readsToItsEnd(own_check.reader));
  if (current && states_kept && own_check.reader.has_states) {
    // A record whose time cannot be had makes every state racy.
    record_written = lastWriteTime(own_check.file);
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(own_check.reader.states_offset);
    states_trusted = SetFilePointerEx(own_check.file, offset, nullptr, FILE_BEGIN) != 0;
    beginRecordedStates(recorded_states, {readFromFile, own_check.file}, StateBuffer, sizeof StateBuffer,
                        own_check.reader.files);
  }
  if (!states_trusted) closeRecordFile(own_check);
  all_as_recorded = states_trusted;
  return current;
}


bool createTemporaryRecord() {
  copyWideString(OwnRecordTemporaryPath, OwnRecordPath);
  appendWideString(OwnRecordTemporaryPath, kTemporarySuffix);
  // The first start makes the application's folder here; its files would make it a moment later.
  ensureParentDirectories(OwnRecordTemporaryPath);
  // Readers are let in: the list is read back from here while the states are added.
  own_record_file = CreateFileW(OwnRecordTemporaryPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (own_record_file == INVALID_HANDLE_VALUE) return false;
  own_writer = {RecordWriteBuffer, sizeof RecordWriteBuffer, 0, 0, false, writeToFile, own_record_file, false};
  own_files = 0;
  beginBuildRecord(own_writer, OwnIdentity);
  return true;
}

// After the list: each file's state as the start verified or wrote it, in list order. A file past
// the states' room, or whose state could not be told, gets none, and the next start reads it.
void addVerifiedStates() {
  endRecordedFilesWithStates(own_writer);
  const RecordedFileState none = {};
  for (uint64_t i = 0; i < own_files; ++i) addRecordedState(own_writer, i < kVerifiedCapacity ? Verified[i] : none);
}

// The record in place names this build and is sound, but a file was not as recorded: the same
// list, copied from it, with the states this start verified or wrote.
void rewriteCurrentRecord() {
  BuildRecordIdentity found;
  if (!openRecordFile(own_check, OwnRecordPath, found) || !sameRecordIdentity(found, OwnIdentity) ||
      !sameRecordedFolder(found.folder, OwnIdentity.folder) || !createTemporaryRecord()) {
    closeRecordFile(own_check);
    return;
  }
  if (!copyRecordedFiles(own_check.reader, &own_writer, own_files)) own_writer.failed = true;
  closeRecordFile(own_check);
}

}  // namespace

bool buildRemovalApplies() {
  const LauncherSettings& settings = activeLauncherSettings();
  return settings.keep_builds != kKeepAllBuilds && templateSeparatesBuilds(settings.extraction_template);
}

bool verifyChangedApplies() {
  const LauncherSettings& settings = activeLauncherSettings();
  // A folder of its own for every start is never found again, so a record beside it is only litter.
  return settings.verify == VerifyMode::changed && !templateUses(settings.extraction_template, TemplateVariable::pid) &&
         !templateUses(settings.extraction_template, TemplateVariable::time);
}

void currentBuildIdentity(BuildRecordIdentity& identity) {
  const LauncherSettings& settings = activeLauncherSettings();
  copyWideString(identity.product, kRecordIdentityLimit + 1, settings.product);
  copyWideString(identity.company, kRecordIdentityLimit + 1, settings.company);
  copyWideString(identity.version, kRecordIdentityLimit + 1, settings.version);
  copyWideString(identity.build_id, kRecordBuildIdLimit + 1, settings.build_id);
  identity.folder.known = false;
}

// The folder's name (the directory's last part) and identity, for the record to name.
void setOwnFolder(const WideUnit* directory, const FolderIdentity* folder) {
  OwnIdentity.folder.known = false;
  size_t parent_length = 0;
  size_t name_start = 0;
  if (folder == nullptr || !splitExtractionDirectory(directory, parent_length, name_start) ||
      !isRecordFolderName(directory + name_start, wideLength(directory + name_start)) ||
      wideLength(directory + name_start) > kRecordFolderNameLimit)
    return;
  copyWideString(OwnIdentity.folder.name, kRecordFolderNameLimit + 1, directory + name_start);
  OwnIdentity.folder.identity = *folder;
  OwnIdentity.folder.known = true;
}

void beginOwnBuildRecord(const WideUnit* directory, const FolderIdentity* folder) {
  states_wanted = verifyChangedApplies();
  if ((!buildRemovalApplies() && !states_wanted) || wideLength(directory) + 32 >= kRecordPathCapacity) {
    states_wanted = false;
    return;
  }
  copyWideString(OwnDirectory, directory);
  states_kept = states_wanted && volumeKeepsFileStates(OwnDirectory);
  copyWideString(OwnRecordPath, directory);
  appendWideString(OwnRecordPath, kBuildRecordSuffix);
  currentBuildIdentity(OwnIdentity);
  setOwnFolder(directory, folder);
  record_current = ownRecordIsCurrent();
  if (!record_current) createTemporaryRecord();
}

void recordOwnBuildFile(const WideUnit* name, uint64_t size, uint32_t stored_checksum) {
  if (own_record_file == INVALID_HANDLE_VALUE) return;
  addRecordedFile(own_writer, name, size, stored_checksum);
  ++own_files;
}

bool fileAsRecorded(uint64_t index, const WideUnit* path) {
  if (!states_trusted) return false;
  const bool as_recorded = nextRecordedState(recorded_states, Recorded) && !racyState(Recorded) &&
                           currentFileState(path, Found) && sameFileState(Recorded, Found);
  if (as_recorded && index < kVerifiedCapacity) Verified[index] = Recorded;
  if (!as_recorded) all_as_recorded = false;
  return as_recorded;
}

RecordedFileState* verifiedStateOf(uint64_t index) {
  return states_kept && index < kVerifiedCapacity ? &Verified[index] : nullptr;
}

bool fileStatesTrusted() { return states_trusted; }

void finishOwnBuildRecord() {
  if (states_trusted) closeRecordFile(own_check);
  states_trusted = false;
  // The common warm start, every file as recorded, ends here without another look at the volume.
  const bool stale = record_current && states_wanted && !all_as_recorded;
  if (!stale && own_record_file == INVALID_HANDLE_VALUE) return;
  if (stale && states_kept) rewriteCurrentRecord();
  if (own_record_file == INVALID_HANDLE_VALUE) return;
  if (states_kept) addVerifiedStates();
  const bool complete = finishBuildRecord(own_writer);
  CloseHandle(own_record_file);
  own_record_file = INVALID_HANDLE_VALUE;
  own_record_written =
      complete && MoveFileExW(OwnRecordTemporaryPath, OwnRecordPath, MOVEFILE_REPLACE_EXISTING) != 0;
  if (!own_record_written) DeleteFileW(OwnRecordTemporaryPath);
}

bool ownBuildRecordWritten() { return own_record_written; }

bool openRecordFile(RecordFile& record, const WideUnit* path, BuildRecordIdentity& identity) {
  // The record itself, never what a link in its place points to.
  record.file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (record.file == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO information;
  if (!GetFileInformationByHandleEx(record.file, FileAttributeTagInfo, &information, sizeof information) ||
      (information.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  return openBuildRecord(record.reader, {readFromFile, record.file}, identity) == RecordStatus::ok;
}

void closeRecordFile(RecordFile& record) {
  if (record.file != INVALID_HANDLE_VALUE) CloseHandle(record.file);
  record.file = INVALID_HANDLE_VALUE;
}
