// Builds of one application side by side on Linux: each build unpacks into a folder of its own, a
// start removes the folders of other builds once nothing uses them, keeps what the application or
// the user put there, and leaves everything else, inside the product folder or beyond a link out of
// it, exactly as it was.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "BuildRecord.h"
#include "LauncherFixture.h"
#include "SettingsBytes.h"

namespace {

constexpr uint16_t kKeepAll = 0xFFFF;

struct BuildSettings {
  std::u16string version;
  uint16_t keep_builds = 0;
  uint16_t verify = 0;
  std::u16string extraction_template = kDefaultTemplate;
  std::u16string product = u"Prod";
  std::u16string build_id = u"0123456789abcdef";
  // Bytes after the program's own: a program of other content, which an ELF file runs the same.
  std::string program_suffix;
  // The program's name, when it is not "app".
  std::u16string program_name = u"app";
};

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class LinuxBuildsTest : public LinuxLauncherTest {
 protected:
  std::string productFolder() const { return home() + "/.cache/Prod"; }
  std::string folderOf(const std::string& version) const { return productFolder() + "/" + version + "-01234567"; }

  // A launcher of the standard files whose data text names its version, at bin/<product>-<version>.
  std::string makeBuild(const BuildSettings& build) {
    std::vector<PackedFile> files = standardFiles();
    files[0].name = build.program_name;
    files[0].data += build.program_suffix;
    files[1].data = "data of " + narrow(build.version) + "\n";
    const std::string path = root() + "/bin/" + narrow(build.product) + "-" + narrow(build.version) +
                             (build.program_suffix.empty() ? "" : "-" + narrow(build.build_id));
    const std::string settings = withVerify(
        withKeepBuilds(settingsResourceBytes(3, {build.product, build.version, u"", build.extraction_template,
                                                 build.build_id}),
                       build.keep_builds),
        build.verify);
    writeLauncher(path, settings, payloadOf(files), modesOf(files));
    return path;
  }

  pid_t startBuild(const std::string& launcher, const std::vector<std::string>& extra_environment = {}) {
    return startProgram(launcher, {launcher}, environment(extra_environment), root() + "/work", root() + "/stderr");
  }

  void runBuild(const std::string& launcher) {
    const Finished finished = waitFor(startBuild(launcher), root() + "/stderr");
    ASSERT_TRUE(exitedWith(finished, 0)) << finished.error;
    waitForRemovals();
  }

  // Builds are removed by a process of their own after the program has started, which holds the
  // folder of builds locked until it is done: taking that lock waits for it.
  void waitForRemovals() {
    for (const std::string& folder : {productFolder(), home() + "/.cache"}) {
      const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (descriptor < 0) continue;
      flock(descriptor, LOCK_EX);
      close(descriptor);
    }
  }

  void waitForFile(const std::string& path) {
    for (int waited = 0; waited < 6000 && access(path.c_str(), F_OK) != 0; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, access(path.c_str(), F_OK)) << path;
  }

  // The names directly in a folder, sorted.
  static std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The folders and records that builds of these versions leave.
  static std::vector<std::string> buildsLeft(const std::vector<std::string>& versions, bool records = true) {
    std::vector<std::string> names;
    for (const std::string& version : versions) {
      names.push_back(version + "-01234567");
      if (records) names.push_back(version + "-01234567.onefile-build");
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
  }
};

const std::map<std::string, std::string> kUnpackedNames = {
    {"app", ""}, {"data.txt", ""}, {"sub/lib.so", ""}, {"tool.sh", ""}, {"empty", ""}};

std::vector<std::string> fileNames(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  return names;
}

// Versions started in turn, as a user who updates would: the folders left are the current one and
// as many others as the application keeps, each with its record beside it and nothing else.
TEST_F(LinuxBuildsTest, EachStartLeavesItsBuildAndAsManyOthersAsAsked) {
  const struct {
    const char* what;
    uint16_t keep_builds;
    uint16_t verify;
    std::vector<std::string> versions_left;
    bool records;
  } cases[] = {
      {"keeping none, the older builds go", 0, 0, {"1.2"}, true},
      {"--keep-builds 1 keeps the most recent other", 1, 1, {"1.1", "1.2"}, true},
      {"--keep-builds all removes nothing (and records nothing under --verify all)", kKeepAll, 0,
       {"1.0", "1.1", "1.2"}, false},
      {"--keep-builds all under --verify changed removes nothing", kKeepAll, 1, {"1.0", "1.1", "1.2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(productFolder());
    for (const std::u16string version : {u"1.0", u"1.1", u"1.2"}) {
      runBuild(makeBuild({version, c.keep_builds, c.verify}));
      // Each start leaves its own record a little later than the last, whatever the clock's grain.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(namesIn(productFolder()), buildsLeft(c.versions_left, c.records)) << joined(namesIn(productFolder()));
    for (const std::string& version : c.versions_left) {
      EXPECT_EQ(fileNames(treeFiles(folderOf(version))), fileNames(kUnpackedNames)) << version;
    }
  }
}

// With --keep-builds 1, a start of the kept older build makes it the most recent other: the build
// that goes next is the one not used for longest.
TEST_F(LinuxBuildsTest, AKeptBuildStartedAgainIsTheOneKept) {
  const std::string first = makeBuild({u"1.0", 1});
  runBuild(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  runBuild(makeBuild({u"1.1", 1}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  runBuild(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  runBuild(makeBuild({u"1.2", 1}));
  EXPECT_EQ(namesIn(productFolder()), buildsLeft({"1.0", "1.2"})) << joined(namesIn(productFolder()));
}

// A build whose program still runs is in use: a newer build's start leaves it whole, and the first
// start after the program ended removes it.
TEST_F(LinuxBuildsTest, ARunningBuildIsKeptAndGoesOnceItEnded) {
  const std::string old_build = makeBuild({u"1.0"});
  const std::string hold = root() + "/release";
  const pid_t running = startBuild(old_build, {"ONEFILE_TEST_HOLD=" + hold});
  waitForFile(hold + ".running");
  const auto old_files = treeFiles(folderOf("1.0"));

  const std::string new_build = makeBuild({u"2.0"});
  runBuild(new_build);
  EXPECT_EQ(treeFiles(folderOf("1.0")), old_files) << "the running build's folder is untouched";
  EXPECT_EQ(namesIn(productFolder()), buildsLeft({"1.0", "2.0"})) << joined(namesIn(productFolder()));

  writeFile(hold, "");
  const Finished finished = waitFor(running, root() + "/stderr");
  EXPECT_TRUE(exitedWith(finished, 0)) << finished.error;

  runBuild(new_build);
  EXPECT_EQ(namesIn(productFolder()), buildsLeft({"2.0"})) << joined(namesIn(productFolder()));
}

// What the user put into an old build's folder stays with the folders that hold it, and so does a
// file of the build that was changed since; everything else the build wrote goes, with its record.
TEST_F(LinuxBuildsTest, WhatTheBuildDidNotWriteStays) {
  runBuild(makeBuild({u"1.0"}));
  const std::string old_folder = folderOf("1.0");
  writeFile(old_folder + "/notes.txt", "mine");
  std::filesystem::create_directories(old_folder + "/sub/logs");
  writeFile(old_folder + "/sub/logs/today.log", "entry");
  writeFile(old_folder + "/tool.sh", "changed by the user");

  runBuild(makeBuild({u"2.0"}));
  const std::map<std::string, std::string> kept = {
      {"notes.txt", "mine"}, {"sub/logs/today.log", "entry"}, {"tool.sh", "changed by the user"}};
  EXPECT_EQ(treeFiles(old_folder), kept);
  EXPECT_EQ(namesIn(productFolder()), (std::vector<std::string>{"1.0-01234567", "2.0-01234567",
                                                                  "2.0-01234567.onefile-build"}))
      << "the folder is the user's now: it has no record, and no later start looks at it";
}

// Symbolic links in an old build, where a folder and a file of it stood, point out of the product
// folder at files with exactly the content the build unpacked, which a removal that followed them
// would delete: nothing beyond them changes, and the links stay.
TEST_F(LinuxBuildsTest, NothingIsFollowedThroughALink) {
  runBuild(makeBuild({u"1.0"}));
  const std::string old_folder = folderOf("1.0");
  const std::string outside = root() + "/outside";
  std::filesystem::create_directories(outside + "/sub");
  const auto unpacked = treeFiles(old_folder);
  writeFile(outside + "/sub/lib.so", unpacked.at("sub/lib.so"));
  writeFile(outside + "/data.txt", unpacked.at("data.txt"));
  std::filesystem::remove_all(old_folder + "/sub");
  std::filesystem::remove(old_folder + "/data.txt");
  std::filesystem::create_directory_symlink(outside + "/sub", old_folder + "/sub");
  std::filesystem::create_symlink(outside + "/data.txt", old_folder + "/data.txt");
  // A link in place of a whole build's folder, with a sound record of this product beside it.
  std::filesystem::create_directory_symlink(outside, productFolder() + "/0.9-01234567");
  std::filesystem::copy_file(old_folder + ".onefile-build", productFolder() + "/0.9-01234567.onefile-build");
  const auto outside_files = treeFiles(outside);
  const auto outside_state = treeState(outside);

  runBuild(makeBuild({u"2.0"}));
  EXPECT_EQ(treeFiles(outside), outside_files);
  EXPECT_EQ(treeState(outside), outside_state) << "no file, folder or time beyond a link changed";
  EXPECT_EQ(namesIn(old_folder), (std::vector<std::string>{"data.txt", "sub"})) << "only the links are left";
  EXPECT_TRUE(std::filesystem::is_symlink(old_folder + "/sub"));
  EXPECT_TRUE(std::filesystem::is_symlink(old_folder + "/data.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(productFolder() + "/0.9-01234567"));
}

// Only folders with a sound record of this product are builds to remove; and a template whose
// last folder names neither {VERSION} nor {BUILD} makes no build folders, so it removes nothing.
TEST_F(LinuxBuildsTest, FoldersThatAreNotThisProductsBuildsAreLeftAlone) {
  // A folder that merely looks like a build.
  std::filesystem::create_directories(productFolder() + "/0.5-01234567");
  writeFile(productFolder() + "/0.5-01234567/app", "not recorded");
  // A build whose record was damaged after it was written.
  runBuild(makeBuild({u"0.9", kKeepAll, 1}));
  std::string record = readFile(folderOf("0.9") + ".onefile-build");
  ASSERT_GT(record.size(), 40u);
  record[record.size() / 2] ^= 0x20;
  writeFile(folderOf("0.9") + ".onefile-build", record);
  // Another product that keeps its builds in the same folder.
  runBuild(makeBuild({u"7.0", kKeepAll, 1, u"{CACHE_DIR}/Prod/other-{VERSION}-{BUILD}", u"Other"}));
  // A sound build of this product, kept so far.
  runBuild(makeBuild({u"0.8", kKeepAll, 1}));
  const auto before = treeState(productFolder());
  const auto files_before = treeFiles(productFolder());

  // Keeping none, but from a folder that is not one build's own (and, under --verify all, without
  // a record: a folder a later build must not take for one of its own).
  runBuild(makeBuild({u"3.0", 0, 0, u"{CACHE_DIR}/Prod/current"}));
  // The product folder itself changed: the new build's folder is in it.
  auto before_others = before;
  before_others.erase(".");
  auto after = treeState(productFolder());
  for (auto entry = after.begin(); entry != after.end();) {
    entry = entry->first == "." || entry->first.rfind("current", 0) == 0 ? after.erase(entry) : std::next(entry);
  }
  EXPECT_EQ(after, before_others) << "a template without {VERSION} or {BUILD} in its last folder removes nothing";

  runBuild(makeBuild({u"2.0", 0, 1}));
  std::vector<std::string> expected = {"0.5-01234567", "0.9-01234567", "0.9-01234567.onefile-build",
                                       "2.0-01234567", "2.0-01234567.onefile-build", "current", "other-7.0-01234567",
                                       "other-7.0-01234567.onefile-build"};
  EXPECT_EQ(namesIn(productFolder()), expected) << joined(namesIn(productFolder()));
  auto files_after = treeFiles(productFolder());
  for (const auto& file : files_before) {
    if (file.first.rfind("0.8-", 0) == 0) continue;
    EXPECT_EQ(files_after[file.first], file.second) << file.first;
  }
}

// Whatever runs from a build's folder keeps it, however the program came to be there: a rebuilt
// program of the same version written over the first one's, or another product's program sharing
// the folder. The running program's files stay until it ends.
TEST_F(LinuxBuildsTest, AFolderIsKeptWhileAnyProgramRunsFromIt) {
  const struct {
    const char* what;
    BuildSettings running;  // started first, and held
    BuildSettings same_folder;  // started while it runs, into the same folder
    BuildSettings update;  // the update of same_folder's product, which removes its older builds
    std::string folder;  // where the first two unpack, below the cache
  } cases[] = {
      {"a rebuilt program of the same version",
       {u"1.0", 0, 0, u"{CACHE_DIR}/{PRODUCT}/{VERSION}"},
       {u"1.0", 0, 0, u"{CACHE_DIR}/{PRODUCT}/{VERSION}", u"Prod", u"fedcba9876543210", "rebuilt"},
       {u"2.0", 0, 0, u"{CACHE_DIR}/{PRODUCT}/{VERSION}"},
       "Prod/1.0"},
      {"another product sharing the folder",
       {u"1.0", 0, 0, u"{CACHE_DIR}/{VERSION}", u"ToolB", u"0123456789abcdef", "", u"toolb"},
       {u"1.0", 0, 0, u"{CACHE_DIR}/{VERSION}", u"ToolA", u"0123456789abcdef", "", u"toola"},
       {u"2.0", 0, 0, u"{CACHE_DIR}/{VERSION}", u"ToolA", u"0123456789abcdef", "", u"toola"},
       "1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(home() + "/.cache", ignored);
    const std::string folder = home() + "/.cache/" + c.folder;
    const std::string hold = root() + "/release";
    std::filesystem::remove(hold, ignored);
    std::filesystem::remove(hold + ".running", ignored);
    const pid_t running = startBuild(makeBuild(c.running), {"ONEFILE_TEST_HOLD=" + hold});
    waitForFile(hold + ".running");
    runBuild(makeBuild(c.same_folder));
    const auto in_use = treeFiles(folder);
    runBuild(makeBuild(c.update));
    EXPECT_EQ(treeFiles(folder), in_use) << "the folder a program runs from is untouched";

    writeFile(hold, "");
    const Finished finished = waitFor(running, root() + "/stderr");
    EXPECT_TRUE(exitedWith(finished, 0)) << finished.error;
    runBuild(makeBuild(c.update));
    EXPECT_FALSE(std::filesystem::exists(folder + "/data.txt")) << "once nothing runs from it, the build goes";
  }
}

// A record acts only on the folder it was written for. Copied beside another folder, or under a
// name whose folder part is the product folder's parent, it makes no start delete anything there,
// even files that hold exactly what the build unpacked.
TEST_F(LinuxBuildsTest, ARecordCopiedBesideAnotherFolderChangesNothingThere) {
  const struct {
    const char* what;
    std::string record_name;  // the copy's name in the product folder
    std::string exposed;      // the folder that holds files equal to the build's
  } cases[] = {
      {"beside a folder of the user's", "MyStuff.onefile-build", "Prod/MyStuff"},
      {"naming the product folder's parent", "...onefile-build", ""},
      {"naming the product folder itself", "..onefile-build", "Prod"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(home() + "/.cache", ignored);
    runBuild(makeBuild({u"1.0", 0, 1}));
    const std::string exposed = home() + "/.cache/" + c.exposed;
    std::filesystem::create_directories(exposed);
    const auto unpacked = treeFiles(folderOf("1.0"));
    writeFile(exposed + "/data.txt", unpacked.at("data.txt"));
    writeFile(exposed + "/tool.sh", unpacked.at("tool.sh"));
    std::filesystem::copy_file(folderOf("1.0") + ".onefile-build", productFolder() + "/" + c.record_name);
    const auto before = treeFiles(exposed);

    runBuild(makeBuild({u"2.0"}));
    const auto after = treeFiles(exposed);
    for (const std::string name : {"data.txt", "tool.sh"}) {
      EXPECT_EQ(after.count(name), 1u) << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(exposed)) << "nor renamed";
    EXPECT_FALSE(std::filesystem::exists(folderOf("1.0"))) << "the build the record was written for goes";
  }
}

// Whether `path` can be made undeletable: a folder without write permission for a user, the
// immutable flag for root (whom permissions do not stop), where the file system has it.
bool makeUndeletable(const std::string& path, bool undeletable) {
  if (geteuid() != 0) return chmod(std::filesystem::path(path).parent_path().c_str(), undeletable ? 0555 : 0755) == 0;
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool done = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
  flags = undeletable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  done = done && ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
  if (file >= 0) close(file);
  return done;
}

// The failed removals a build's record counts, and when the last one failed.
std::pair<uint32_t, uint64_t> failedRemovals(const std::string& record_path) {
  const std::string bytes = readFile(record_path);
  struct Source {
    const std::string* bytes;
    size_t at;
  } source{&bytes, 0};
  static BuildRecordReader reader;
  BuildRecordIdentity identity{};
  const auto read = [](void* context, uint8_t* into, size_t capacity) {
    auto* from = static_cast<Source*>(context);
    const size_t count = std::min(capacity, from->bytes->size() - from->at);
    std::copy_n(reinterpret_cast<const uint8_t*>(from->bytes->data()) + from->at, count, into);
    from->at += count;
    return count;
  };
  if (openBuildRecord(reader, {read, &source}, identity) != RecordStatus::ok) return {0, 0};
  return {identity.folder.failed_removals, identity.folder.last_failed_removal};
}

// An old build that cannot be removed (a file of it cannot be deleted) neither delays the starts of
// the new one, which read none of its files before their program runs, nor is read again on every
// start: its record counts the failure, and the next try waits a day.
TEST_F(LinuxBuildsTest, AnOldBuildThatCannotBeRemovedIsNotReadOnEveryStart) {
  runBuild(makeBuild({u"1.0", 0, 1}));
  const std::string kept = folderOf("1.0") + "/data.txt";
  if (!makeUndeletable(kept, true)) GTEST_SKIP() << "no way to make a file undeletable here";
  struct Release {
    std::string path;
    ~Release() { makeUndeletable(path, false); }
  } release{kept};

  const std::string new_build = makeBuild({u"2.0", 0, 1});
  runBuild(new_build);
  EXPECT_LT(std::stoull(recordMap(readRecord(recordPath())).at("rchar")), 70000u)
      << "the start read no file of the old build (its library alone has 70,003 bytes) before its program ran";
  const auto [failed, when] = failedRemovals(folderOf("1.0") + ".onefile-build");
  EXPECT_EQ(failed, 1u) << "the failed removal is counted in the record";
  EXPECT_NE(when, 0u);
  EXPECT_TRUE(std::filesystem::exists(kept));

  runBuild(new_build);
  EXPECT_EQ(failedRemovals(folderOf("1.0") + ".onefile-build"), std::make_pair(failed, when))
      << "the next start did not try again";
}

}  // namespace
