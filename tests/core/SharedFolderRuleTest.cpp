// Below a folder anyone can write to, a start makes its folders private and takes only folders of
// the user's own that nobody else can write to.
#include <gtest/gtest.h>

#include "SharedFolderRule.h"

namespace {

// Each row gives decideFolder one folder's facts and whether anything above it is shared, then
// checks the step and the shared flag it hands on. In every row, once the flag is set it stays
// set. A folder sets the flag itself when its group or others may write to it, whether or not it
// is the user's own.
TEST(SharedFolderRule, TrustsOnlyTheUsersOwnFoldersBelowASharedOne) {
  //                       exists  link   link's  own    group  others
  const FolderFacts kMissing{false, false, false, false, false, false};
  const FolderFacts kOwnPrivate{true, false, false, true, false, false};
  const FolderFacts kOwnShared{true, false, false, true, false, true};
  const FolderFacts kOwnGroupWritable{true, false, false, true, true, false};
  const FolderFacts kOthers{true, false, false, false, false, false};
  const FolderFacts kTmp{true, false, false, false, true, true};  // root's /tmp, 1777
  // This is a link made by another user whose target is the user's own folder. The target's owner
  // does not save it: below /tmp it is refused for its owner, while kOwnLinkToOwn, the user's own
  // link, is used.
  const FolderFacts kOthersLinkToOwn{true, true, false, true, false, false};
  const FolderFacts kOwnLinkToOwn{true, true, true, true, false, false};
  const struct {
    const char* what;
    FolderFacts facts;
    bool below_shared;
    FolderStep step;
    bool below_shared_after;
  } cases[] = {
      {"missing, nothing shared above", kMissing, false, FolderStep::create, false},
      {"missing below /tmp", kMissing, true, FolderStep::createPrivate, true},
      {"/tmp itself", kTmp, false, FolderStep::use, true},
      {"another user's folder, nothing shared above", kOthers, false, FolderStep::use, false},
      {"own private folder below /tmp", kOwnPrivate, true, FolderStep::use, true},
      {"another user's folder below /tmp", kOthers, true, FolderStep::refuseOwner, true},
      {"own folder anyone can write to, below /tmp", kOwnShared, true, FolderStep::refuseWritable, true},
      {"own group-writable folder below /tmp", kOwnGroupWritable, true, FolderStep::refuseWritable, true},
      {"own group-writable folder, nothing shared above: its group may write below it", kOwnGroupWritable, false,
       FolderStep::use, true},
      {"another user's link to an own folder, below /tmp", kOthersLinkToOwn, true, FolderStep::refuseOwner, true},
      {"own link to an own folder, below /tmp", kOwnLinkToOwn, true, FolderStep::use, true},
      {"own folder anyone can write to, nothing shared above", kOwnShared, false, FolderStep::use, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const FolderDecision decision = decideFolder(row.facts, row.below_shared);
    EXPECT_EQ(row.step, decision.step);
    // The flag is checked apart from the step because a folder can be used and still leave
    // everything below it shared, as the last row and the group-writable row with nothing shared
    // above show.
    EXPECT_EQ(row.below_shared_after, decision.below_shared);
  }
}

// A link is followed only where nobody but its maker can have placed or swapped it.
TEST(SharedFolderRule, FollowsALinkOnlyWhereNobodyElseCouldHaveSwappedIt) {
  // A link in a holder nobody else may write to is followed whoever made it. In a shared holder it
  // is followed only when the user made it, it has no other names and the holder is sticky; the
  // failing rows drop each of these in turn.
  const struct {
    const char* what;
    LinkFacts facts;
    bool follow;
  } cases[] = {
      //                                                      own link  more names  holder shared  sticky
      {"the system's link in a folder only root writes to", {false, false, false, false}, true},
      {"the user's link in the home folder", {true, false, false, false}, true},
      {"the user's link in /tmp (sticky)", {true, false, true, true}, true},
      {"the user's link hard-linked into /tmp by someone else", {true, true, true, true}, false},
      {"another user's link in /tmp", {false, false, true, true}, false},
      {"the user's link in a folder anyone can write to, not sticky", {true, false, true, false}, false},
      {"another user's link in a group-writable folder", {false, false, true, false}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(mayFollowLink(row.facts), row.follow);
  }
}

}  // namespace
