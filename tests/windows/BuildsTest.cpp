// Builds of one application side by side: each build unpacks into a folder of its own, a start
// removes the folders of other builds once nothing uses them, keeps what the application wrote
// there, and leaves everything else alone.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BuildRecord.h"
#include "LauncherFactory.h"
#include "ProcessRunner.h"

namespace {

const std::wstring kProduct = L"OnefileBuildsTest";

std::wstring localAppData() {
  wchar_t folder[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  return folder;
}

ProcessResult run(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  return runProgram(program, arguments);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void writeTree(const std::wstring& root, const std::vector<std::pair<std::wstring, std::string>>& files) {
  for (const auto& [name, bytes] : files) {
    const std::wstring path = root + L"\\" + name;
    for (size_t at = path.find(L'\\', root.size()); at != std::wstring::npos; at = path.find(L'\\', at + 1))
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    ASSERT_TRUE(writeFileBytes(path, bytes)) << narrow(path);
  }
}

// Calls `visit` with the name and attributes of every entry directly in `folder`.
template <typename Visit>
void forEachEntry(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") visit(name, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// Every file below `root`, relative and sorted, folders given by the files in them (an empty
// folder shows as "name\").
std::vector<std::wstring> filesBelow(const std::wstring& root, const std::wstring& prefix = L"") {
  std::vector<std::wstring> files;
  forEachEntry(root, [&](const std::wstring& name, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      files.push_back(prefix + name);
      return;
    }
    std::vector<std::wstring> inner = filesBelow(root + L"\\" + name, prefix + name + L"\\");
    if (inner.empty()) inner.push_back(prefix + name + L"\\");
    files.insert(files.end(), inner.begin(), inner.end());
  });
  std::sort(files.begin(), files.end());
  return files;
}

// The names directly in a folder, sorted.
std::vector<std::wstring> namesIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  forEachEntry(folder, [&](const std::wstring& name, DWORD) { names.push_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::wstring>& names) {
  std::string text;
  for (const std::wstring& name : names) text += narrow(name) + " ";
  return text;
}

// A folder link as Windows makes them (mklink /J).
bool makeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  std::vector<uint8_t> buffer(16 + (substitute.size() + target.size() + 2) * 2);
  auto put16 = [&](size_t at, size_t value) {
    buffer[at] = static_cast<uint8_t>(value);
    buffer[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);
  put16(8, 0);                               // substitute name offset
  put16(10, substitute.size() * 2);          // and length
  put16(12, (substitute.size() + 1) * 2);    // print name offset
  put16(14, target.size() * 2);              // and length
  memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * 2);
  memcpy(buffer.data() + 16 + (substitute.size() + 1) * 2, target.c_str(), (target.size() + 1) * 2);
  DWORD returned = 0;
  const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr) != 0;
  CloseHandle(folder);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  return made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Another path to the same folder, as a user might reach it through a drive letter of their own.
// On Windows that is a drive made with DefineDosDeviceW (what subst does). Wine accepts that call
// but does not resolve paths through the drive (measured: opening "Q:\" fails with error 3); it
// reaches every host folder through Z: instead, so there the folder is spelt as Z: and its host
// path. Empty when neither can be had.
std::wstring otherSpellingOf(const std::wstring& folder) {
  using UnixFileName = char* (*)(const wchar_t*);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  const auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(found));
  if (unix_file_name != nullptr) {
    char* unix_path = unix_file_name(folder.c_str());
    if (unix_path == nullptr) return L"";
    wchar_t wide[MAX_PATH * 4];
    const int units = MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, wide, MAX_PATH * 4);
    HeapFree(GetProcessHeap(), 0, unix_path);
    if (units <= 0) return L"";
    std::wstring spelt = std::wstring(L"Z:") + wide;
    std::replace(spelt.begin(), spelt.end(), L'/', L'\\');
    return spelt;
  }
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    const std::wstring drive = std::wstring(1, letter) + L":";
    if ((drives & (1u << (letter - L'A'))) == 0 && DefineDosDeviceW(0, drive.c_str(), folder.c_str())) return drive;
  }
  return L"";
}

// Reads a build record that a start wrote (through the core's reader) and writes it again with its
// identity changed by `change`; the states are dropped.
std::string rewrittenRecord(const std::string& record, const std::function<void(BuildRecordIdentity&)>& change) {
  struct Cursor {
    const std::string* bytes;
    size_t at;
  } cursor = {&record, 0};
  const BuildRecordSource source = {[](void* context, uint8_t* into, size_t capacity) -> size_t {
                                      auto& from = *static_cast<Cursor*>(context);
                                      const size_t count = std::min(capacity, from.bytes->size() - from.at);
                                      from.bytes->copy(reinterpret_cast<char*>(into), count, from.at);
                                      from.at += count;
                                      return count;
                                    },
                                    &cursor};
  static BuildRecordReader reader;
  BuildRecordIdentity identity;
  EXPECT_EQ(openBuildRecord(reader, source, identity), RecordStatus::ok);
  change(identity);
  std::string written;
  std::vector<uint8_t> buffer(4096);
  BuildRecordWriter writer = {buffer.data(), buffer.size(), 0, 0, false,
                              [](void* context, const uint8_t* bytes, size_t length) {
                                static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), length);
                                return true;
                              },
                              &written, false};
  beginBuildRecord(writer, identity);
  EntryNameBuffer name;
  uint64_t size = 0;
  uint32_t checksum = 0;
  while (nextRecordedFile(reader, name, size, checksum) == RecordStatus::ok) addRecordedFile(writer, name, size, checksum);
  EXPECT_TRUE(finishBuildRecord(writer));
  return written;
}

// The layout before records named their folder: what an older launcher left, or anyone can make.
std::string asRecordWithoutFolder(const std::string& record) {
  return rewrittenRecord(record, [](BuildRecordIdentity& identity) {
    EXPECT_TRUE(identity.folder.known) << "a start writes records that name their folder";
    identity.folder.known = false;
  });
}

// How often the removal of the record's build failed, and when it last did (a FILETIME).
std::pair<uint32_t, uint64_t> failedRemovals(const std::wstring& record_path) {
  std::pair<uint32_t, uint64_t> found = {0, 0};
  rewrittenRecord(readFileBytes(record_path), [&](BuildRecordIdentity& identity) {
    found = {identity.folder.failed_removals, identity.folder.last_failed_removal};
  });
  return found;
}

uint64_t fileTimeNow() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

class Builds : public testing::Test {
 protected:
  void SetUp() override {
    work_ = makeTemporaryDirectory(L"builds");
    product_ = localAppData() + L"\\" + kProduct;
    removeTree(product_);
  }
  void TearDown() override {
    removeTree(work_);
    removeTree(product_);
  }

  // The test application with a data file that makes each build's content its own.
  std::wstring packBuild(const std::wstring& label, const std::wstring& version, const std::string& data,
                         const std::vector<std::wstring>& options = {}, const std::wstring& product = kProduct) {
    const std::wstring app = work_ + L"\\" + label + L"-app";
    writeTree(app, {{L"app.exe", readFileBytes(fullPath(L"fixtures\\build-child.exe"))},
                    {L"data.txt", data},
                    {L"lib\\more.txt", "more " + data}});
    const std::wstring packed = work_ + L"\\" + label + L".exe";
    std::vector<std::wstring> arguments = {L"pack", app, L"--main", L"app.exe", L"-o", packed,
                                           L"--name", product, L"--version", version};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProcessResult packing = run(fullPath(L"onefile-pack.exe"), arguments);
    EXPECT_EQ(packing.exit_code, 0u) << packing.err;
    return packed;
  }

  void startAndExpect(const std::wstring& packed, const std::vector<std::wstring>& arguments, DWORD exit_code) {
    const ProcessResult started = run(packed, arguments);
    ASSERT_TRUE(started.started) << started.start_error;
    EXPECT_EQ(started.exit_code, exit_code) << started.out << started.err;
  }

  // The folder of the one build of `version`, or an empty text.
  std::wstring folderOf(const std::wstring& version) {
    for (const std::wstring& name : namesIn(product_)) {
      if (name.rfind(version + L"-", 0) == 0 && name.find(L'.', version.size()) == std::wstring::npos &&
          (GetFileAttributesW((product_ + L"\\" + name).c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return product_ + L"\\" + name;
    }
    return L"";
  }

  void waitFor(const std::wstring& path) {
    for (int waited = 0; waited < 60000 && !exists(path); waited += 10) Sleep(10);
    ASSERT_TRUE(exists(path)) << narrow(path);
  }

  std::wstring work_;
  std::wstring product_;
};

const std::vector<std::wstring> kUnpacked = {L"app.exe", L"data.txt", L"lib\\more.txt"};

// Versions started in turn, as a user who updates would: the folders left are the current one and
// as many others as the application keeps, each with its record beside it and nothing else.
TEST_F(Builds, EachStartLeavesItsBuildAndAsManyOthersAsAsked) {
  const struct {
    const char* what;
    std::vector<std::wstring> options;
    std::vector<std::wstring> versions_left;
    bool records;
  } cases[] = {
      {"the default keeps none", {}, {L"1.2"}, true},
      {"--keep-builds 1 keeps the most recent other", {L"--keep-builds", L"1"}, {L"1.1", L"1.2"}, true},
      {"--keep-builds all removes nothing", {L"--keep-builds", L"all"}, {L"1.0", L"1.1", L"1.2"}, true},
      {"--keep-builds all with --verify all records nothing", {L"--keep-builds", L"all", L"--verify", L"all"},
       {L"1.0", L"1.1", L"1.2"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(product_);
    for (const std::wstring version : {L"1.0", L"1.1", L"1.2"}) {
      const std::wstring packed = packBuild(L"v" + version, version, "data of " + narrow(version), c.options);
      startAndExpect(packed, {L"--exit", L"4"}, 4);
    }
    std::vector<std::wstring> expected;
    for (const std::wstring& version : c.versions_left) {
      const std::wstring folder = folderOf(version);
      ASSERT_FALSE(folder.empty()) << narrow(version) << " in " << joined(namesIn(product_));
      EXPECT_EQ(filesBelow(folder), kUnpacked);
      const std::wstring name = folder.substr(product_.size() + 1);
      EXPECT_EQ(name.size(), version.size() + 1 + 8) << "{VERSION}-{BUILD} with 8 hex digits";
      expected.push_back(name);
      if (c.records) expected.push_back(name + L".onefile-build");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(product_), expected) << joined(namesIn(product_));
  }
}

// A developer rebuilds without a new version and starts the new build while the old one runs: both
// run, each in its own folder, and the old folder goes with the first start after the old build
// ended. (Wine lets a folder with open files be renamed, which Windows refuses: here only the sign
// a running start holds keeps the old folder, which is what this test checks.)
TEST_F(Builds, ARebuildRunsBesideTheRunningBuildAndReplacesItOnceItEnded) {
  const std::wstring first = packBuild(L"first", L"1.0", "first");
  const std::wstring second = packBuild(L"second", L"1.0", "second");
  const std::wstring release = work_ + L"\\release-first";
  ProcessResult first_result;
  std::thread first_run([&] { first_result = run(first, {L"--hold", release, L"--exit", L"3"}); });
  waitFor(release + L".running");
  const std::wstring first_folder = folderOf(L"1.0");
  ASSERT_FALSE(first_folder.empty());

  startAndExpect(second, {L"--exit", L"5"}, 5);
  EXPECT_EQ(filesBelow(first_folder), kUnpacked) << "the running build's folder is untouched";
  EXPECT_TRUE(exists(first_folder + L".onefile-build"));
  EXPECT_EQ(namesIn(product_).size(), 4u) << joined(namesIn(product_));

  ASSERT_TRUE(writeFileBytes(release, ""));
  first_run.join();
  EXPECT_EQ(first_result.exit_code, 3u) << first_result.err;

  startAndExpect(second, {}, 0);
  EXPECT_FALSE(exists(first_folder));
  EXPECT_FALSE(exists(first_folder + L".onefile-build"));
  const std::wstring second_folder = folderOf(L"1.0");
  ASSERT_FALSE(second_folder.empty());
  EXPECT_NE(second_folder, first_folder);
  EXPECT_EQ(filesBelow(second_folder), kUnpacked);
}

// What the application wrote into its folder, and a file of its own that it changed, are its own:
// they stay where it left them, and the folder is never looked at again.
TEST_F(Builds, FilesTheApplicationWroteStayWhereItLeftThem) {
  const std::wstring old_build = packBuild(L"old", L"1.0", "old");
  startAndExpect(old_build, {L"--write", L"notes.txt", L"mine", L"--write", L"logs\\today.log", L"entry",
                             L"--write", L"data.txt", L"changed by the application"},
                 0);
  const std::wstring old_folder = folderOf(L"1.0");
  ASSERT_FALSE(old_folder.empty());

  const std::wstring new_build = packBuild(L"new", L"2.0", "new");
  startAndExpect(new_build, {}, 0);
  const std::vector<std::wstring> kept = {L"data.txt", L"logs\\today.log", L"notes.txt"};
  EXPECT_EQ(filesBelow(old_folder), kept);
  EXPECT_EQ(readFileBytes(old_folder + L"\\notes.txt"), "mine");
  EXPECT_EQ(readFileBytes(old_folder + L"\\data.txt"), "changed by the application");
  EXPECT_FALSE(exists(old_folder + L".onefile-build"));

  startAndExpect(new_build, {}, 0);
  EXPECT_EQ(filesBelow(old_folder), kept);
}

// Only folders with a sound record of this product are candidates, and nothing is followed out of
// them.
TEST_F(Builds, FoldersThatAreNotThisProductsBuildsAreLeftAlone) {
  // Another product that keeps its builds in the same folder.
  const std::wstring other = packBuild(L"other", L"7.0", "other", {L"--extract-to", L"{CACHE_DIR}\\" + kProduct + L"\\other-{VERSION}-{BUILD}"},
                                       L"OnefileBuildsOther");
  startAndExpect(other, {}, 0);
  // A folder that merely looks like a build.
  writeTree(product_ + L"\\0.5-00000000", {{L"app.exe", "not recorded"}});
  // A build whose record was damaged after it was written.
  startAndExpect(packBuild(L"damaged", L"0.9", "damaged"), {}, 0);
  const std::wstring damaged_folder = folderOf(L"0.9");
  ASSERT_FALSE(damaged_folder.empty());
  std::string record = readFileBytes(damaged_folder + L".onefile-build");
  ASSERT_GT(record.size(), 40u);
  const std::string good_record = record;
  record[record.size() / 2] ^= 0x20;
  ASSERT_TRUE(writeFileBytes(damaged_folder + L".onefile-build", record));

  // Junctions: one where a recorded build's folder was, one inside a build's folder. Both point at
  // files with exactly the content the build unpacked, which a removal that followed them would
  // delete.
  const std::wstring outside = work_ + L"\\outside";
  writeTree(outside, {{L"app.exe", readFileBytes(damaged_folder + L"\\app.exe")},
                      {L"data.txt", "damaged"},
                      {L"more.txt", "more damaged"},
                      {L"lib\\more.txt", "more damaged"}});
  const std::wstring junction_build = product_ + L"\\0.8-junction";
  const bool junctions = makeJunction(junction_build, outside);
  if (junctions) {
    ASSERT_TRUE(writeFileBytes(junction_build + L".onefile-build", good_record));
    startAndExpect(packBuild(L"inner", L"0.7", "damaged"), {}, 0);
    const std::wstring inner_folder = folderOf(L"0.7");
    removeTree(inner_folder + L"\\lib");
    ASSERT_TRUE(makeJunction(inner_folder + L"\\lib", outside));
  }
  const std::vector<std::wstring> before = namesIn(product_);

  startAndExpect(packBuild(L"current", L"1.0", "current"), {}, 0);
  std::vector<std::wstring> after = namesIn(product_);
  after.erase(std::remove_if(after.begin(), after.end(), [](const std::wstring& name) { return name.rfind(L"1.0-", 0) == 0; }),
              after.end());
  std::vector<std::wstring> expected = before;
  if (junctions) {
    // The build with a junction inside is removed, all but the junction, which it never follows.
    const std::wstring inner_name = folderOf(L"0.7").substr(product_.size() + 1);
    EXPECT_EQ(filesBelow(folderOf(L"0.7")), std::vector<std::wstring>{L"lib\\"}) << "only the junction is left";
    expected.erase(std::remove(expected.begin(), expected.end(), inner_name + L".onefile-build"), expected.end());
  } else {
    // Wine 8 makes no junctions (FSCTL_SET_REPARSE_POINT), which Windows does: that part is checked
    // where they exist.
    std::fprintf(stderr, "junctions cannot be made here; their cases were skipped\n");
  }
  EXPECT_EQ(after, expected) << joined(after);
  EXPECT_EQ(filesBelow(damaged_folder), kUnpacked);
  EXPECT_EQ(filesBelow(product_ + L"\\0.5-00000000"), std::vector<std::wstring>{L"app.exe"});
  EXPECT_EQ(filesBelow(outside), (std::vector<std::wstring>{L"app.exe", L"data.txt", L"lib\\more.txt", L"more.txt"}));
}

// Two builds started at the same moment, several times: both run and end with their own codes, and
// what is left is always whole: folders with their files and records, nothing half-removed.
TEST_F(Builds, TwoBuildsStartedTogetherBothRunAndLeaveAWholeState) {
  const std::wstring one = packBuild(L"one", L"1.0", "one");
  const std::wstring two = packBuild(L"two", L"2.0", "two");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::wstring release = work_ + L"\\release-" + std::to_wstring(round);
    ProcessResult results[2];
    std::thread runs[2] = {
        std::thread([&] { results[0] = run(one, {L"--hold", release, L"--exit", L"11"}); }),
        std::thread([&] { results[1] = run(two, {L"--hold", release, L"--exit", L"12"}); }),
    };
    // Both hold the same release file: two ".running" markers would collide, so wait for the folders.
    for (int waited = 0; waited < 60000 && (folderOf(L"1.0").empty() || folderOf(L"2.0").empty()); waited += 10) Sleep(10);
    Sleep(200);
    ASSERT_TRUE(writeFileBytes(release, ""));
    for (std::thread& thread : runs) thread.join();
    EXPECT_EQ(results[0].exit_code, 11u) << results[0].err;
    EXPECT_EQ(results[1].exit_code, 12u) << results[1].err;
    for (const std::wstring& name : namesIn(product_)) {
      SCOPED_TRACE(narrow(name));
      EXPECT_EQ(name.find(L".onefile-removing"), std::wstring::npos);
      EXPECT_EQ(name.find(L".tmp"), std::wstring::npos);
      const std::wstring path = product_ + L"\\" + name;
      if ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
      EXPECT_EQ(filesBelow(path), kUnpacked);
      EXPECT_TRUE(exists(path + L".onefile-build"));
    }
  }
  startAndExpect(two, {}, 0);
  const std::wstring two_folder = folderOf(L"2.0");
  ASSERT_FALSE(two_folder.empty());
  EXPECT_EQ(namesIn(product_).size(), 2u) << joined(namesIn(product_));
}

// A start ended halfway through a removal (killed, or the machine went down) leaves the folder
// under its temporary name with some files gone: the next start finishes the job, and keeps what
// the application wrote there as it would have.
TEST_F(Builds, AnInterruptedRemovalIsFinishedByTheNextStart) {
  const struct {
    const char* what;
    std::vector<std::wstring> written;
    std::vector<std::wstring> left;
  } cases[] = {
      {"only the build's files", {}, {}},
      {"with a file of the application's", {L"--write", L"notes.txt", L"mine"}, {L"notes.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    removeTree(product_);
    startAndExpect(packBuild(L"old", L"1.0", "old"), c.written, 0);
    const std::wstring old_folder = folderOf(L"1.0");
    ASSERT_FALSE(old_folder.empty());
    const std::wstring removing = old_folder + L".onefile-removing";
    ASSERT_TRUE(MoveFileW(old_folder.c_str(), removing.c_str()));
    ASSERT_TRUE(DeleteFileW((removing + L"\\app.exe").c_str()));

    startAndExpect(packBuild(L"new", L"2.0", "new"), {}, 0);
    EXPECT_FALSE(exists(removing));
    EXPECT_FALSE(exists(old_folder + L".onefile-build"));
    if (c.left.empty()) {
      EXPECT_FALSE(exists(old_folder));
    } else {
      EXPECT_EQ(filesBelow(old_folder), c.left);
    }
  }
}

// Another program holds a file of an old build open: that build cannot go yet, the start runs its
// child all the same, and a later start removes the folder once the file is free and the wait after
// a failed removal (a day) has passed.
TEST_F(Builds, ARemovalThatCannotFinishStillRunsTheChildAndIsTriedAgain) {
  startAndExpect(packBuild(L"old", L"1.0", "old"), {}, 0);
  const std::wstring old_folder = folderOf(L"1.0");
  ASSERT_FALSE(old_folder.empty());
  HANDLE held = CreateFileW((old_folder + L"\\lib\\more.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  const std::wstring new_build = packBuild(L"new", L"2.0", "new");
  startAndExpect(new_build, {L"--exit", L"9"}, 9);
  EXPECT_TRUE(exists(old_folder + L"\\lib\\more.txt"));
  const std::wstring record = old_folder + L".onefile-build";
  EXPECT_TRUE(exists(record)) << "kept, so that a later start tries again";

  CloseHandle(held);
  // A day and more later: under Wine the removal got as far as the held file and counted its
  // failure; on Windows the rename refused and nothing was counted.
  ASSERT_TRUE(writeFileBytes(record, rewrittenRecord(readFileBytes(record), [](BuildRecordIdentity& identity) {
    identity.folder.last_failed_removal = fileTimeNow() - uint64_t{2} * 24 * 60 * 60 * 10000000;
  })));
  startAndExpect(new_build, {L"--exit", L"9"}, 9);
  EXPECT_FALSE(exists(old_folder));
  EXPECT_FALSE(exists(record));
}

// Whether a folder with a file held open in it can be renamed. Windows refuses (the folder is in
// use, and a remover leaves it without reading its files); Wine allows it (wine-notes).
bool folderWithOpenFileRenames(const std::wstring& work) {
  const std::wstring folder = work + L"\\rename-probe";
  CreateDirectoryW(folder.c_str(), nullptr);
  writeFileBytes(folder + L"\\held", "held");
  HANDLE held = CreateFileW((folder + L"\\held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool renamed = MoveFileExW(folder.c_str(), (folder + L"-renamed").c_str(), 0) != 0;
  CloseHandle(held);
  return renamed;
}

// A file of an old build that another program holds open without sharing can neither be read nor
// deleted: the start of the new build leaves that build, counts the failure in its record, and the
// next start does not try again (each try reads every file of the build) until a day has passed.
// On Windows the folder cannot even be renamed while the file is open: the build is in use, left
// without a read of its files and without a count, and only Wine reaches the failed deletion.
TEST_F(Builds, AnOldBuildThatCannotBeRemovedIsNotTriedOnEveryStart) {
  const bool deletion_is_tried = folderWithOpenFileRenames(work_);
  startAndExpect(packBuild(L"old", L"1.0", "old"), {}, 0);
  const std::wstring old_folder = folderOf(L"1.0");
  ASSERT_FALSE(old_folder.empty());
  const std::wstring release = work_ + L"\\release";
  struct Holder {
    std::wstring release;
    std::thread running;
    ~Holder() {
      writeFileBytes(release, "");
      if (running.joinable()) running.join();
    }
  } holder{release, {}};
  holder.running = std::thread([&] {
    run(fullPath(L"fixtures\\build-child.exe"), {L"--keep-open", old_folder + L"\\data.txt", L"--hold", release});
  });
  waitFor(release + L".running");

  const std::wstring new_build = packBuild(L"new", L"2.0", "new");
  startAndExpect(new_build, {L"--exit", L"9"}, 9);
  const std::wstring record = old_folder + L".onefile-build";
  const std::pair<uint32_t, uint64_t> first = failedRemovals(record);
  EXPECT_TRUE(exists(old_folder + L"\\data.txt"));
  if (!deletion_is_tried) {
    EXPECT_EQ(first, std::make_pair(0u, uint64_t{0})) << "a build in use is no failed removal";
    return;
  }
  EXPECT_EQ(first.first, 1u) << "the failed removal is counted in the record";
  EXPECT_GT(first.second, fileTimeNow() - uint64_t{10} * 60 * 10000000) << "with its time";

  startAndExpect(new_build, {L"--exit", L"9"}, 9);
  EXPECT_EQ(failedRemovals(record), first) << "the next start did not try again";
  EXPECT_TRUE(exists(old_folder + L"\\data.txt"));
}

// A folder has more than one path. A build started through one of them holds its folder's lock and
// sign of use, and a start of another build that reaches the same folder through another path
// must see them: the running build keeps its files, and once it ended its folder goes.
TEST_F(Builds, ARunningBuildIsInUseWhicheverPathReachedItsFolder) {
  const std::wstring side = work_ + L"\\side";
  ASSERT_TRUE(CreateDirectoryW(side.c_str(), nullptr));
  const std::vector<std::wstring> beside_program = {L"--extract-to", L"{PROGRAM_DIR}\\g-{VERSION}"};
  packBuild(L"side\\g1", L"1.0", "one", beside_program);
  const std::wstring second = packBuild(L"side\\g2", L"2.0", "two", beside_program);
  const std::wstring other_side = otherSpellingOf(side);
  ASSERT_FALSE(other_side.empty()) << "no other path to " << narrow(side);
  const std::wstring first_folder = side + L"\\g-1.0";

  const std::wstring release = work_ + L"\\release-first";
  ProcessResult first_result;
  std::thread first_run([&] { first_result = run(other_side + L"\\g1.exe", {L"--hold", release, L"--exit", L"3"}); });
  waitFor(release + L".running");
  ASSERT_EQ(filesBelow(first_folder), kUnpacked) << "started as " << narrow(other_side) << "\\g1.exe";

  startAndExpect(second, {L"--exit", L"5"}, 5);
  EXPECT_EQ(filesBelow(first_folder), kUnpacked) << "the running build's folder is untouched";
  EXPECT_TRUE(exists(first_folder + L".onefile-build"));

  ASSERT_TRUE(writeFileBytes(release, ""));
  first_run.join();
  EXPECT_EQ(first_result.exit_code, 3u) << first_result.err;
  startAndExpect(second, {}, 0);
  EXPECT_FALSE(exists(first_folder)) << "a record written through one path is acted on through the other";
  EXPECT_EQ(filesBelow(side + L"\\g-2.0"), kUnpacked);
}

// A record is acted on only when the record file's name, the folder it holds and the folder that
// is there now all agree. Each case starts the old build once, so that its folder and record are in
// place, changes what is beside it as a copy, a hand-made record or a restored folder would, and
// starts a build whose remover looks at all of it: the folder named stays whole. Where that folder
// is the old build's own, the old build's next start writes a record that names it as it is now,
// and after that it goes like any other. Both with --verify changed, whose start writes its record
// again when a file's state is not as recorded, and --verify all, whose start keeps a record in
// place unless it names another build or another folder.
TEST_F(Builds, ARecordIsActedOnOnlyWhenItsNameItsContentAndItsFolderAgree) {
  const struct {
    const char* what;
    // Given the old build's folder, what is done beside it; gives the folder that must stay whole.
    std::wstring (*prepare)(const std::wstring& product, const std::wstring& old_folder);
    std::vector<std::wstring> kept;
    bool new_build_starts;  // else the old build starts again
    bool named_again;  // the old build's next start gives the kept folder a record of its own
  } cases[] = {
      {"a copy named after the folder with a dot more, which Windows strips: the start's own folder",
       [](const std::wstring&, const std::wstring& old_folder) {
         EXPECT_TRUE(CopyFileW((old_folder + L".onefile-build").c_str(), (old_folder + L"..onefile-build").c_str(), FALSE));
         return old_folder;
       },
       kUnpacked, false, false},
      {"a copy named after the folder with a space more",
       [](const std::wstring&, const std::wstring& old_folder) {
         EXPECT_TRUE(CopyFileW((old_folder + L".onefile-build").c_str(), (old_folder + L" .onefile-build").c_str(), FALSE));
         return old_folder;
       },
       kUnpacked, false, false},
      {"a copy beside a folder of the user's that holds a file equal to one the build unpacked",
       [](const std::wstring& product, const std::wstring& old_folder) {
         const std::wstring mine = product + L"\\MyStuff";
         writeTree(mine, {{L"data.txt", "old"}});
         EXPECT_TRUE(CopyFileW((old_folder + L".onefile-build").c_str(), (mine + L".onefile-build").c_str(), FALSE));
         return mine;
       },
       {L"data.txt"}, true, false},
      {"a record that names no folder, as records did before they named theirs",
       [](const std::wstring&, const std::wstring& old_folder) {
         const std::wstring record = old_folder + L".onefile-build";
         EXPECT_TRUE(writeFileBytes(record, asRecordWithoutFolder(readFileBytes(record))));
         return old_folder;
       },
       kUnpacked, true, true},
      // Wine keeps no DACL of its own: it maps the one set to the file's Unix mode, and reports
      // Everyone with write access back, which is what this case needs. Nor does it keep an owner
      // set by a program (it always reports the user), so a record of another owner is not made
      // here; a file of another Unix user is reported as owned by S-1-5-7 (anonymous).
      {"a record that anyone may write",
       [](const std::wstring&, const std::wstring& old_folder) {
         const std::wstring record = old_folder + L".onefile-build";
         PSECURITY_DESCRIPTOR descriptor = nullptr;
         EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;SY)(A;;FRFW;;;WD)",
                                                                          SDDL_REVISION_1, &descriptor, nullptr));
         BOOL present = FALSE;
         BOOL defaulted = FALSE;
         PACL dacl = nullptr;
         GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
         EXPECT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(record.c_str()), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
                   static_cast<DWORD>(ERROR_SUCCESS));
         LocalFree(descriptor);
         return old_folder;
       },
       kUnpacked, true, false},
      {"the record of a folder since made anew: the same name and files, another folder",
       [](const std::wstring&, const std::wstring& old_folder) {
         const std::wstring moved = old_folder + L"-moved";
         EXPECT_TRUE(MoveFileW(old_folder.c_str(), moved.c_str()));
         std::vector<std::pair<std::wstring, std::string>> files;
         for (const std::wstring& name : kUnpacked) files.push_back({name, readFileBytes(moved + L"\\" + name)});
         writeTree(old_folder, files);
         return old_folder;
       },
       kUnpacked, true, true},
  };
  for (const std::wstring verify : {L"changed", L"all"}) {
    SCOPED_TRACE("--verify " + narrow(verify));
    const std::wstring old_build = packBuild(L"old", L"1.0", "old", {L"--verify", verify});
    const std::wstring new_build = packBuild(L"new", L"2.0", "new", {L"--verify", verify});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      removeTree(product_);
      startAndExpect(old_build, {}, 0);
      const std::wstring old_folder = folderOf(L"1.0");
      ASSERT_FALSE(old_folder.empty());
      const std::wstring kept_folder = c.prepare(product_, old_folder);

      startAndExpect(c.new_build_starts ? new_build : old_build, {}, 0);
      EXPECT_EQ(filesBelow(kept_folder), c.kept);
      for (const std::wstring& name : namesIn(product_))
        EXPECT_EQ(name.find(L".onefile-removing"), std::wstring::npos) << narrow(name);
      if (!c.named_again) continue;
      startAndExpect(old_build, {}, 0);
      startAndExpect(new_build, {}, 0);
      EXPECT_FALSE(exists(kept_folder)) << "its record names it now";
    }
  }
}

}  // namespace
