// Where a start unpacks on Linux: the folders templates name, taken from the environment alone,
// and the checks below a folder anyone can write to.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "LauncherFixture.h"

namespace {

mode_t modeOf(const std::string& path) {
  struct stat entry = {};
  return lstat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 0;
}

TEST_F(LinuxLauncherTest, TemplatesTakeTheirFoldersFromTheEnvironment) {
  const std::string program = recordingProgram();
  const struct {
    const char* what;
    std::u16string extraction_template;
    std::vector<std::string> environment;
    std::string folder;  // relative to the scratch folder; empty when the start must fail
    std::string error;
  } cases[] = {
      {"the cache folder below HOME", kDefaultTemplate, {}, "home/.cache/Prod/1.0-01234567", ""},
      {"XDG_CACHE_HOME", kDefaultTemplate, {"XDG_CACHE_HOME=@/xdg"}, "xdg/Prod/1.0-01234567", ""},
      {"a relative XDG_CACHE_HOME is not taken", kDefaultTemplate, {"XDG_CACHE_HOME=xdg"}, "home/.cache/Prod/1.0-01234567", ""},
      {"XDG_CACHE_HOME without HOME", kDefaultTemplate, {"HOME", "XDG_CACHE_HOME=@/xdg"}, "xdg/Prod/1.0-01234567", ""},
      {"a home folder whose name is not UTF-8", kDefaultTemplate, {"HOME=@/h\xe9me"}, "h\xe9me/.cache/Prod/1.0-01234567", ""},
      {"a home folder in UTF-8", kDefaultTemplate, {"HOME=@/h\xc3\xa9me"}, "h\xc3\xa9me/.cache/Prod/1.0-01234567", ""},
      {"backslashes as separators", u"{HOME}\\apps\\{PRODUCT}", {}, "home/apps/Prod", ""},
      {"TMPDIR", u"{TEMP}/{PRODUCT}", {"TMPDIR=@/temp"}, "temp/Prod", ""},
      {"TMPDIR without HOME", u"{TEMP}/{PRODUCT}", {"HOME", "TMPDIR=@/temp"}, "temp/Prod", ""},
      {"beside the launcher", u"{PROGRAM_DIR}/{PRODUCT}-files", {}, "bin/Prod-files", ""},
      {"neither HOME nor XDG_CACHE_HOME", kDefaultTemplate, {"HOME"}, "",
       "Error, couldn't runtime expand spec '{CACHE_DIR}/{PRODUCT}/{VERSION}-{BUILD}'. (neither XDG_CACHE_HOME nor "
       "HOME is set to an absolute path)\n"},
      {"a relative HOME", u"{HOME}/{PRODUCT}", {"HOME=home"}, "",
       "Error, couldn't runtime expand spec '{HOME}/{PRODUCT}'. (HOME is not set to an absolute path)\n"},
      {"a literal absolute path, with what only Windows refuses", u"@/opt/a:b/{PRODUCT}", {}, "opt/a:b/Prod", ""},
      {"a Windows drive: settings no Linux pack writes", u"C:\\{PRODUCT}", {}, "",
       "Error, couldn't read launcher settings: the extraction template is not a value the packer writes.\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    std::u16string extraction_template = row.extraction_template;
    const size_t root_at = extraction_template.find(u'@');
    const std::string scratch = root();
    if (root_at != std::u16string::npos) extraction_template.replace(root_at, 1, std::u16string(scratch.begin(), scratch.end()));
    makeLauncher({{u"app", program, true}, {u"data.txt", "data"}}, extraction_template);
    std::vector<std::string> environment;
    for (std::string entry : row.environment) {
      const size_t at = entry.find('@');
      if (at != std::string::npos) entry.replace(at, 1, root());
      environment.push_back(entry);
    }
    const Finished finished = run(environment);
    if (row.folder.empty()) {
      EXPECT_TRUE(exitedWith(finished, 2));
      EXPECT_EQ(row.error, finished.error);
      continue;
    }
    ASSERT_TRUE(exitedWith(finished, 0)) << finished.error;
    EXPECT_EQ(root() + "/" + row.folder + "/app", recordMap(readRecord(recordPath())).at("exe"));
  }
}

// A folder of the test's own stands in for /tmp: anyone can write to it, sticky. It must lie below
// no other such folder (a second one below /tmp is refused itself), so when the build tree lies
// below /tmp it goes below the home folder instead.
class SharedFolderTest : public LinuxLauncherTest {
 protected:
  void SetUp() override {
    LinuxLauncherTest::SetUp();
    std::string base = root();
    if (belowFolderOthersCanWriteTo(base)) {
      const char* home = getenv("HOME");
      if (home == nullptr || home[0] != '/' || belowFolderOthersCanWriteTo(home)) {
        GTEST_SKIP() << "the build tree and the home folder lie below a folder anyone can write to";
      }
      std::string pattern = std::string(home) + "/onefile-shared-test-XXXXXX";
      ASSERT_NE(nullptr, mkdtemp(pattern.data()));
      base = own_base_ = pattern;
    }
    shared_ = base + "/shared";
    std::filesystem::create_directories(shared_);
    chmod(shared_.c_str(), 01777);
    makeLauncher({{u"app", recordingProgram(), true}}, u"{TEMP}/app-cache/{PRODUCT}");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!own_base_.empty()) std::filesystem::remove_all(own_base_, ignored);
    LinuxLauncherTest::TearDown();
  }
  std::string shared() const { return shared_; }
  Finished runInShared() { return run({"TMPDIR=" + shared()}); }

 private:
  std::string shared_;
  std::string own_base_;
};

TEST_F(SharedFolderTest, MakesItsFoldersPrivateBelowAFolderAnyoneCanWriteTo) {
  ASSERT_TRUE(exitedWith(runInShared(), 0));
  EXPECT_EQ(0700u, modeOf(shared() + "/app-cache"));
  EXPECT_EQ(0700u, modeOf(shared() + "/app-cache/Prod"));
  const Finished again = runInShared();
  EXPECT_TRUE(exitedWith(again, 0)) << again.error;
}

TEST_F(SharedFolderTest, RefusesAFolderOthersCanWriteTo) {
  for (mode_t mode : {0777, 0770, 0720}) {
    SCOPED_TRACE(mode);
    std::filesystem::create_directories(shared() + "/app-cache");
    chmod((shared() + "/app-cache").c_str(), mode);
    const Finished finished = runInShared();
    EXPECT_TRUE(exitedWith(finished, 2));
    EXPECT_EQ("Error, refusing to unpack into '" + shared() +
                  "/app-cache': others can write to it, below a folder anyone can write to.\n",
              finished.error);
    EXPECT_FALSE(std::filesystem::exists(shared() + "/app-cache/Prod"));
  }
}

TEST_F(SharedFolderTest, RefusesAnotherUsersFolderOrLink) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a folder another user's";
  const uid_t other = 65534;
  const std::string victim = root() + "/victim";
  std::filesystem::create_directories(victim);
  const struct {
    const char* what;
    std::function<void(const std::string&)> arrange;
  } cases[] = {
      {"another user's private folder", [&](const std::string& path) {
         mkdir(path.c_str(), 0700);
         chown(path.c_str(), other, other);
       }},
      {"another user's link to the user's own folder", [&](const std::string& path) {
         symlink(victim.c_str(), path.c_str());
         lchown(path.c_str(), other, other);
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    std::error_code ignored;
    std::filesystem::remove_all(shared() + "/app-cache", ignored);
    row.arrange(shared() + "/app-cache");
    const Finished finished = runInShared();
    EXPECT_TRUE(exitedWith(finished, 2));
    EXPECT_EQ("Error, refusing to unpack into '" + shared() +
                  "/app-cache': it belongs to another user, below a folder anyone can write to.\n",
              finished.error);
    EXPECT_TRUE(std::filesystem::is_empty(victim));
  }
}

// In a folder anyone can write to and rename in (0777, not sticky), another user renames the
// application's folder away while a first start writes its files, and puts a link to a folder of
// their own, holding a program of theirs, in its place. The start goes on in the folder it checked:
// nothing is written into theirs and their program never runs. A later start refuses their link.
TEST_F(SharedFolderTest, AFolderSwappedForAnotherUsersLinkMidStartIsNeverEntered) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link another user's";
  const uid_t other = 65534;
  ASSERT_EQ(0, chmod(shared().c_str(), 0777));
  const std::string theirs = shared() + "/../theirs";
  std::filesystem::create_directories(theirs + "/Prod");
  const std::string marker = theirs + "/their-program-ran";
  writeFile(theirs + "/Prod/app", "#!/bin/sh\ntouch '" + marker + "'\n");
  chmod((theirs + "/Prod/app").c_str(), 0777);
  for (const std::string path : {theirs, theirs + "/Prod", theirs + "/Prod/app"}) {
    ASSERT_EQ(0, chown(path.c_str(), other, other));
  }
  chmod((theirs + "/Prod").c_str(), 0777);
  // A large file after the program, so that the swap comes while the start still writes.
  makeLauncher({{u"app", recordingProgram(), true}, {u"big.bin", std::string(size_t{128} << 20, 'x')}},
               u"{TEMP}/app-cache/{PRODUCT}");
  const std::string folder = shared() + "/app-cache";
  const pid_t started = start({"TMPDIR=" + shared()});
  bool swapped_in_time = false;
  for (int waited = 0; waited < 20000; ++waited) {
    if (access((folder + "/Prod/app").c_str(), F_OK) == 0) {
      int status = 0;
      swapped_in_time = waitpid(started, &status, WNOHANG) == 0;
      ASSERT_EQ(0, rename(folder.c_str(), (folder + ".moved").c_str()));
      ASSERT_EQ(0, symlink(theirs.c_str(), folder.c_str()));
      ASSERT_EQ(0, lchown(folder.c_str(), other, other));
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto their_files = treeFiles(theirs);
  const Finished finished = waitFor(started, root() + "/stderr");
  EXPECT_TRUE(exitedWith(finished, 0)) << finished.error;
  EXPECT_TRUE(swapped_in_time) << "the start ended before the swap: nothing was raced";
  EXPECT_FALSE(std::filesystem::exists(marker)) << "their program ran as the user";
  EXPECT_EQ(differingFiles(their_files, treeFiles(theirs)), std::vector<std::string>{})
      << "nothing was written into their folder";
  EXPECT_TRUE(std::string(size_t{128} << 20, 'x') == readFile(folder + ".moved/Prod/big.bin"))
      << "the start finished in the folder it checked";

  const Finished again = runInShared();
  EXPECT_TRUE(exitedWith(again, 2));
  EXPECT_EQ("Error, refusing to unpack into '" + folder +
                "': it belongs to another user, below a folder anyone can write to.\n",
            again.error);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The user's own cache folder is a link into a folder anyone can write to (as for a cache kept on
// /tmp): the link's target is walked by the same rules as any path, one folder at a time, so what
// another user put there in advance is refused, and a missing target is made private.
TEST_F(SharedFolderTest, ALinkIntoASharedFolderIsWalkedByTheSameRules) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a folder another user's";
  const uid_t other = 65534;
  const std::string target = shared() + "/user-cache";
  const std::string own_private = root() + "/own-private";
  const std::string refused_owner = "Error, refusing to unpack into '" + target +
                                    "': it belongs to another user, below a folder anyone can write to.\n";
  const struct {
    const char* what;
    std::function<void()> arrange;
    int exit_code;
    std::string error;
  } cases[] = {
      {"missing: made private", [] {}, 0, ""},
      {"the user's own private folder", [&] { mkdir(target.c_str(), 0700); }, 0, ""},
      {"another user's folder", [&] {
         mkdir(target.c_str(), 0755);
         chown(target.c_str(), other, other);
       }, 2, refused_owner},
      {"another user's folder anyone can write to", [&] {
         mkdir(target.c_str(), 0777);
         chown(target.c_str(), other, other);
         chmod(target.c_str(), 0777);
       }, 2, refused_owner},
      {"another user's link there to a folder of the user's", [&] {
         mkdir(own_private.c_str(), 0700);
         symlink(own_private.c_str(), target.c_str());
         lchown(target.c_str(), other, other);
       }, 2, refused_owner},
  };
  makeLauncher({{u"app", recordingProgram(), true}});
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    std::error_code ignored;
    std::filesystem::remove_all(home() + "/.cache", ignored);
    std::filesystem::remove_all(target, ignored);
    std::filesystem::remove_all(own_private, ignored);
    std::filesystem::create_directories(home());
    ASSERT_EQ(0, symlink(target.c_str(), (home() + "/.cache").c_str()));
    row.arrange();
    const Finished finished = run();
    EXPECT_TRUE(exitedWith(finished, row.exit_code)) << finished.error;
    EXPECT_EQ(row.error, finished.error);
    if (row.exit_code == 0) {
      EXPECT_EQ(0700u, modeOf(target));
      EXPECT_TRUE(std::filesystem::exists(target + "/Prod/1.0-01234567/app"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(own_private + "/Prod"));
    }
  }
}

// Where a folder of the path cannot be made or opened, the start ends there, naming it with the
// system's reason, and writes nothing anywhere: it never goes on by the path's name.
TEST_F(LinuxLauncherTest, AFolderOnTheWayThatCannotBeOpenedEndsTheStart) {
  const std::string product = home() + "/.cache/Prod";
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"a file where the folder belongs", [&] { writeFile(product, "a file"); },
       "Error, failed to open '" + product + "' for writing. ([Error 20] Not a directory)\n"},
      {"a FIFO where the folder belongs", [&] { mkfifo(product.c_str(), 0600); },
       "Error, failed to open '" + product + "' for writing. ([Error 20] Not a directory)\n"},
      {"the user's link to where no folder can be made", [&] { symlink("/proc/1/no-such-folder", product.c_str()); },
       "Error, failed to open '/proc/1/no-such-folder' for writing. ([Error 2] No such file or directory)\n"},
  };
  makeLauncher(standardFiles());
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    std::error_code ignored;
    std::filesystem::remove_all(home(), ignored);
    std::filesystem::create_directories(home() + "/.cache");
    row.arrange();
    const auto before = treeFiles(home());
    const Finished finished = run();
    EXPECT_TRUE(exitedWith(finished, 2)) << finished.status;
    EXPECT_EQ(row.error, finished.error);
    EXPECT_EQ(std::vector<std::string>{}, differingFiles(before, treeFiles(home()))) << "nothing was written";
    EXPECT_FALSE(std::filesystem::exists(root() + "/work/app"));
  }
}

// A record beside the folder is kept only where no one else can rename or replace it: not in a
// parent anyone can write to that is not sticky, where every start then checks every file.
TEST_F(SharedFolderTest, NoRecordIsKeptInAParentOthersCanRenameIn) {
  const struct {
    const char* what;
    mode_t mode;
    bool record;
  } cases[] = {{"sticky, as /tmp", 01777, true}, {"anyone can write and rename", 0777, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    std::error_code ignored;
    std::filesystem::remove_all(shared() + "/app-01234567", ignored);
    std::filesystem::remove(shared() + "/app-01234567.onefile-build", ignored);
    ASSERT_EQ(0, chmod(shared().c_str(), row.mode));
    makeLauncher({{u"app", recordingProgram(), true}}, u"{TEMP}/app-{BUILD}", 1);
    const Finished finished = runInShared();
    ASSERT_TRUE(exitedWith(finished, 0)) << finished.error;
    EXPECT_EQ(row.record, std::filesystem::exists(shared() + "/app-01234567.onefile-build"));
  }
}

}  // namespace
