#include "BuildRecordFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include "BuildRecord.h"
#include "ExtractionFolder.h"
#include "LauncherSettings.h"
#include "StatFacts.h"
#include "SupersededBuilds.h"
#include "SystemPathText.h"
#include "TemplateSyntax.h"
#include "WideString.h"

namespace {

constexpr size_t kPathBytes = size_t{4096} * 3;
char RecordPath[kPathBytes];
char TemporaryPath[kPathBytes];
BuildRecordIdentity OwnIdentity;

int own_record_file = -1;  // the temporary record being written
uint8_t RecordWriteBuffer[65536];
BuildRecordWriter own_writer;
uint64_t own_files = 0;

int checked_record = -1;  // the record in place, read for its states
BuildRecordReader checked_reader;
bool states_wanted = false;
bool record_wanted = false;
bool own_record_written = false;
bool record_current = false;
bool states_trusted = false;
bool all_as_recorded = false;
uint8_t StateBuffer[256 * kRecordedStateLength];
RecordedStateReader recorded_states;
RecordedFileState Recorded;
RecordedFileState Found;
// When the record in place was written, and the file system's time granularity, both in
// nanoseconds (racyState).
uint64_t record_written = 0;
uint64_t time_granularity = 0;
// What each file showed when this start verified or wrote it, in payload order: what the record
// keeps. Files past the room are recorded without a state.
constexpr uint64_t kVerifiedCapacity = uint64_t{1} << 16;
RecordedFileState Verified[kVerifiedCapacity];

}  // namespace

bool writeToDescriptor(void* context, const uint8_t* bytes, size_t length) {
  const int descriptor = *static_cast<int*>(context);
  while (length > 0) {
    const ssize_t written = write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

namespace {

size_t readFromFile(void* context, uint8_t* into, size_t capacity) {
  const int descriptor = *static_cast<int*>(context);
  for (;;) {
    const ssize_t got = read(descriptor, into, capacity);
    if (got < 0 && errno == EINTR) continue;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// Times and inodes that every change of a file moves, kept by the file system itself: local file
// systems only. A network file system reports what its server and the client's cache make of them.
bool volumeKeepsFileStates(int folder) {
  struct statfs volume = {};
  if (fstatfs(folder, &volume) != 0) return false;
  switch (static_cast<uint64_t>(volume.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
      return true;
    default:
      return false;
  }
}

// `mode`, when given, gets the file's permission bits.
bool currentFileState(const char* path, RecordedFileState& state, uint32_t* mode = nullptr) {
  struct stat entry = {};
  if (lstat(path, &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  if (mode != nullptr) *mode = static_cast<uint32_t>(entry.st_mode & 07777);
  fileStateOf(entry, state);
  return true;
}

// The record itself, never what a link in its place points to, and only when it is the user's own.
bool openRecordFile(int& descriptor, BuildRecordReader& reader, const char* path, BuildRecordIdentity& identity,
                    uint64_t* modified = nullptr) {
  return openRecordAt(AT_FDCWD, path, descriptor, reader, identity, modified);
}

// Timestamps move in steps of the kernel's coarse clock (before Linux 6.13): a file changed again
// within the step in which its state was taken keeps the same times. So, as Git treats a file whose
// time is not older than its index, a state not older than the record's own writing by one step is
// never taken on trust: that file is read at the next start.
uint64_t timeGranularity() {
  timespec resolution = {};
  if (clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return 10000000ull;
  const uint64_t step = static_cast<uint64_t>(resolution.tv_sec) * 1000000000ull + static_cast<uint64_t>(resolution.tv_nsec);
  return step > 1000000ull ? step : 1000000ull;
}

bool racyState(const RecordedFileState& state) {
  return state.last_write_time + time_granularity >= record_written ||
         state.change_time + time_granularity >= record_written;
}

bool ownRecordIsCurrent() {
  BuildRecordIdentity found;
  const bool current = openRecordFile(checked_record, checked_reader, RecordPath, found, &record_written) &&
                       sameRecordIdentity(found, OwnIdentity) && readsToItsEnd(checked_reader);
  if (current && checked_reader.has_states && states_wanted) {
    time_granularity = timeGranularity();
    states_trusted =
        lseek(checked_record, static_cast<off_t>(checked_reader.states_offset), SEEK_SET) ==
        static_cast<off_t>(checked_reader.states_offset);
    beginRecordedStates(recorded_states, {readFromFile, &checked_record}, StateBuffer, sizeof StateBuffer,
                        checked_reader.files);
  }
  if (!states_trusted) closeDescriptor(checked_record);
  all_as_recorded = states_trusted;
  return current;
}


// A temporary record left by someone else in a shared parent is not ours to remove, and then no
// record is written.
bool createTemporaryRecord() {
  unlink(TemporaryPath);
  own_record_file = open(TemporaryPath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (own_record_file < 0) return false;
  own_writer = {RecordWriteBuffer, sizeof RecordWriteBuffer, 0, 0, false, writeToDescriptor, &own_record_file, false};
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
// list, copied from it, with the states of now.
void rewriteCurrentRecord() {
  BuildRecordIdentity found;
  int reading = -1;
  if (!openRecordFile(reading, checked_reader, RecordPath, found) || !sameRecordIdentity(found, OwnIdentity) ||
      !createTemporaryRecord()) {
    closeDescriptor(reading);
    return;
  }
  if (!copyRecordedFiles(checked_reader, &own_writer, own_files)) own_writer.failed = true;
  closeDescriptor(reading);
}

// A folder of its own for every start is never found again, so a record beside it is only litter.
bool verifyChangedApplies() {
  const LauncherSettings& settings = activeLauncherSettings();
  return settings.verify == VerifyMode::changed && !templateUses(settings.extraction_template, TemplateVariable::pid) &&
         !templateUses(settings.extraction_template, TemplateVariable::time);
}

}  // namespace

bool buildRemovalApplies() {
  const LauncherSettings& settings = activeLauncherSettings();
  return settings.keep_builds != kKeepAllBuilds && templateSeparatesBuilds(settings.extraction_template);
}

void currentBuildIdentity(BuildRecordIdentity& identity) {
  const LauncherSettings& settings = activeLauncherSettings();
  copyWideString(identity.product, kRecordIdentityLimit + 1, settings.product);
  copyWideString(identity.company, kRecordIdentityLimit + 1, settings.company);
  copyWideString(identity.version, kRecordIdentityLimit + 1, settings.version);
  copyWideString(identity.build_id, kRecordBuildIdLimit + 1, settings.build_id);
}

bool openRecordAt(int folder, const char* name, int& descriptor, BuildRecordReader& reader,
                  BuildRecordIdentity& identity, uint64_t* modified) {
  descriptor = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat entry = {};
  if (fstat(descriptor, &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_uid != geteuid() ||
      (entry.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  if (modified != nullptr) {
    *modified = static_cast<uint64_t>(entry.st_mtim.tv_sec) * 1000000000ull + static_cast<uint64_t>(entry.st_mtim.tv_nsec);
  }
  return openBuildRecord(reader, {readFromFile, &descriptor}, identity) == RecordStatus::ok;
}

void beginOwnBuildRecord(const WideUnit* directory) {
  states_wanted = verifyChangedApplies();
  record_wanted = states_wanted || buildRemovalApplies();
  if (!record_wanted) return;
  const size_t own_directory_length = wideLength(directory);
  // The record lies beside the folder, in the parent that was checked on the way to it, and names
  // the folder that was opened.
  currentBuildIdentity(OwnIdentity);
  RecordedFolder& folder = OwnIdentity.folder;
  size_t name_start = own_directory_length;
  while (name_start > 0 && directory[name_start - 1] != '\\') --name_start;
  folder.known = own_directory_length - name_start <= kRecordFolderNameLimit &&
                 isRecordFolderName(directory + name_start, own_directory_length - name_start) &&
                 extractionFolderIdentity(folder.identity);
  if (folder.known) copyWideString(folder.name, kRecordFolderNameLimit + 1, directory + name_start);
  const int length =
      folder.known ? snprintf(RecordPath, kPathBytes, "/proc/self/fd/%d/%s.onefile-build", extractionParent(),
                              extractionFolderName())
                   : -1;
  const int temporary_length = length > 0 ? snprintf(TemporaryPath, kPathBytes, "%s.tmp", RecordPath) : -1;
  // In a parent others can write to and that is not sticky, anyone could rename what the start
  // leaves there or put something in its place: no record is kept there, and every file is checked.
  if (extractionParent() < 0 || extractionParentUnprotected() || temporary_length <= 0 ||
      static_cast<size_t>(temporary_length) >= kPathBytes) {
    states_wanted = false;
    record_wanted = false;
    return;
  }
  // Without states the record serves only the removal of this build by a later one: every file is
  // checked, as under `all`.
  if (states_wanted && !volumeKeepsFileStates(extractionFolder())) states_wanted = false;
  record_wanted = states_wanted || buildRemovalApplies();
  if (!record_wanted) return;
  record_current = ownRecordIsCurrent();
  if (!record_current) createTemporaryRecord();
}

void recordOwnBuildFile(const WideUnit* name, uint64_t size, uint32_t stored_checksum) {
  if (own_record_file < 0) return;
  addRecordedFile(own_writer, name, size, stored_checksum);
  ++own_files;
}

void noteVerifiedState(uint64_t index, const RecordedFileState& state) {
  if (index < kVerifiedCapacity) Verified[index] = state;
}

bool fileAsRecorded(uint64_t index, const char* path, uint32_t wanted_mode) {
  if (!states_trusted) return false;
  uint32_t mode = 0;
  // The executable bits a file should have follow the umask of each start: a file as recorded but
  // with other bits is checked, and its mode put right, as under `all`.
  const bool as_recorded = nextRecordedState(recorded_states, Recorded) && !racyState(Recorded) &&
                           currentFileState(path, Found, &mode) && sameFileState(Recorded, Found) &&
                           (mode & 0111) == (wanted_mode & 0111);
  if (as_recorded) noteVerifiedState(index, Recorded);
  if (!as_recorded) all_as_recorded = false;
  return as_recorded;
}

void finishOwnBuildRecord() {
  if (states_trusted) closeDescriptor(checked_record);
  states_trusted = false;
  // The common warm start, every file as recorded, ends here without writing anything.
  const bool stale = record_current && states_wanted && !all_as_recorded;
  if (!stale && own_record_file < 0) return;
  if (stale) rewriteCurrentRecord();
  if (own_record_file < 0) return;
  if (states_wanted) addVerifiedStates();
  const bool complete = finishBuildRecord(own_writer);
  // Only the file this start wrote becomes the record.
  struct stat written = {};
  struct stat named = {};
  const bool same = fstat(own_record_file, &written) == 0 && lstat(TemporaryPath, &named) == 0 &&
                    written.st_dev == named.st_dev && written.st_ino == named.st_ino;
  closeDescriptor(own_record_file);
  own_record_written = complete && same && rename(TemporaryPath, RecordPath) == 0;
  if (!own_record_written) unlink(TemporaryPath);
}

bool ownBuildRecordWritten() { return own_record_written; }
