// Launchers of one extraction folder must agree on one mutex name and one sign name, however they
// reached the folder; other folders must get other names. The name holds the whole identity, so
// identities that differ in any field or byte must not meet.
#include <gtest/gtest.h>

#include <string>

#include "ExtractionLock.h"

namespace {

FolderIdentity identity(uint64_t volume_serial, size_t id_byte = 0, uint8_t value = 0) {
  FolderIdentity folder{volume_serial, {}};
  folder.file_id[id_byte] = value;
  return folder;
}

std::u16string text(const LockName& name) { return std::u16string(name, name + wideLength(name)); }

std::u16string lockName(const FolderIdentity& folder) {
  LockName name;
  extractionLockName(folder, name);
  return text(name);
}

std::u16string useName(const FolderIdentity& folder) {
  LockName name;
  buildUseName(folder, name);
  return text(name);
}

TEST(ExtractionLockName, SpellsOutTheVolumeSerialAndEveryByteOfTheFileId) {
  FolderIdentity folder{0x0123456789abcdefull, {}};
  for (uint8_t i = 0; i < 16; ++i) folder.file_id[i] = static_cast<uint8_t>(0xf0 + i);
  EXPECT_EQ(lockName(folder), u"Local\\onefile-extract-0123456789abcdef"
                              u"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_EQ(useName(folder), u"Local\\onefile-running-0123456789abcdef"
                             u"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
}

TEST(ExtractionLockName, OtherFoldersGetOtherNames) {
  const FolderIdentity base = identity(7, 0, 1);
  const struct {
    const char* what;
    FolderIdentity other;
  } cases[] = {
      {"another volume", identity(8, 0, 1)},
      {"the volume's high digits", identity(7 | (1ull << 63), 0, 1)},
      {"another file id, first byte", identity(7, 0, 2)},
      {"another file id, last byte (a 128-bit id)", [] {
         FolderIdentity folder = identity(7, 0, 1);
         folder.file_id[15] = 1;
         return folder;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(lockName(base), lockName(c.other));
    EXPECT_NE(useName(base), useName(c.other));
  }
  EXPECT_EQ(lockName(base), lockName(identity(7, 0, 1)));
  EXPECT_EQ(lockName(base).substr(22), useName(base).substr(22)) << "one folder, one set of digits";
}

}  // namespace
