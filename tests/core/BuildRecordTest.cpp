// The record beside a build's folder: what a start writes reads back whole, and any damage makes the
// whole record unusable, since its names decide what a later start deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuildRecord.h"
#include "Crc32.h"

namespace {

struct RecordedFile {
  std::u16string name;
  uint64_t size;
  uint32_t checksum;
};

// Copies every unit of `value` and then a terminator, so `text` must have room for value.size() +
// 1 units.
void setText(WideUnit* text, const std::u16string& value) {
  std::copy(value.begin(), value.end(), text);
  text[value.size()] = 0;
}

// A distinct identity for each (volume, id) pair: the 16 id bytes run id, id + 1, id + 2 and so
// on. So folderIdentity(7, 1) and folderIdentity(7, 2) differ in every byte, while
// folderIdentity(8, 1) differs only in the volume.
FolderIdentity folderIdentity(uint64_t volume, uint8_t id) {
  FolderIdentity result{volume, {}};
  for (size_t i = 0; i < sizeof result.file_id; ++i) result.file_id[i] = static_cast<uint8_t>(id + i);
  return result;
}

// Without a folder name the record names no folder: layout 2, as a writer that does not know it.
BuildRecordIdentity identity(const std::u16string& product, const std::u16string& company,
                             const std::u16string& version, const std::u16string& build_id,
                             const std::u16string& folder = u"", const FolderIdentity& folder_id = {}) {
  // Zero-initialised, so every text field not set below reads as empty and every number as 0.
  BuildRecordIdentity result{};
  setText(result.product, product);
  setText(result.company, company);
  setText(result.version, version);
  setText(result.build_id, build_id);
  // An empty folder name leaves `known` false, yet `folder_id` is still stored in the identity as
  // given.
  result.folder.known = !folder.empty();
  setText(result.folder.name, folder);
  result.folder.identity = folder_id;
  return result;
}

// The writer's sink: each flushed piece is appended to the vector behind `context`, and every
// flush reports success, so these tests never see a failing write.
bool appendTo(void* context, const uint8_t* bytes, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + length);
  return true;
}

// A state that follows from its seed alone. Seed 2 gives size 2, last-write 7, change 12 and id
// bytes 2, 3, 4 and so on. Any two seeds differ in every field but the volume serial, so state i
// written for file i can be told from any other.
RecordedFileState stateOf(uint64_t seed) {
  RecordedFileState state{seed, seed * 3 + 1, seed * 5 + 2, 0x1234567890abcdefull, {}};
  for (size_t i = 0; i < sizeof state.file_id; ++i) state.file_id[i] = static_cast<uint8_t>(seed + i);
  return state;
}

// A small buffer, so that the record crosses many flushes. With `states`, one per file.
std::vector<uint8_t> writeRecord(const BuildRecordIdentity& id, const std::vector<RecordedFile>& files,
                                 bool states = false) {
  // The writer gets a 4096-byte buffer and flushes through appendTo into `bytes`.
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer(4096);
  BuildRecordWriter writer{buffer.data(), buffer.size(), 0, 0, false, appendTo, &bytes, false};
  // The order of calls: begin, then every file, then, only with states, the end-of-files marker
  // followed by exactly one state per file in file order, and last finish.
  beginBuildRecord(writer, id);
  for (const auto& file : files) addRecordedFile(writer, file.name.c_str(), file.size, file.checksum);
  if (states) {
    endRecordedFilesWithStates(writer);
    for (size_t i = 0; i < files.size(); ++i) addRecordedState(writer, stateOf(i));
  }
  // EXPECT rather than ASSERT, so the bytes are still returned and a record that failed to finish
  // also fails the test reading it.
  EXPECT_TRUE(finishBuildRecord(writer));
  return bytes;
}

// A source that hands out at most `piece` bytes per read, so a reader is made to join fields split
// across reads.
struct MemorySource {
  const std::vector<uint8_t>* bytes;
  size_t at;
  size_t piece;  // the most one read gives
};

// Gives the least of the reader's capacity, the piece size and what is left, and 0 once the bytes
// are used up. For example, with 10 bytes, `at` 8, piece 3 and capacity 100, it gives 2.
size_t readMemory(void* context, uint8_t* into, size_t capacity) {
  auto* source = static_cast<MemorySource*>(context);
  size_t count = std::min({capacity, source->piece, source->bytes->size() - source->at});
  std::copy_n(source->bytes->data() + source->at, count, into);
  source->at += count;
  return count;
}

struct ReadBack {
  RecordStatus status;
  BuildRecordIdentity identity;
  std::vector<RecordedFile> files;
  uint16_t layout;
  bool has_states;
  std::vector<RecordedFileState> states;  // read from where the reader says they begin
};

// Opens the record, then reads names until a status other than ok. On end it also reads the states
// the way a start does. The reader is static, one object shared by every call.
ReadBack readRecord(const std::vector<uint8_t>& bytes, size_t piece = 1 << 20) {
  ReadBack result{};
  MemorySource memory{&bytes, 0, piece};
  static BuildRecordReader reader;
  result.status = openBuildRecord(reader, {readMemory, &memory}, result.identity);
  if (result.status != RecordStatus::ok) return result;
  for (;;) {
    EntryNameBuffer name;
    uint64_t size = 0;
    uint32_t checksum = 0;
    result.status = nextRecordedFile(reader, name, size, checksum);
    // Only at the end of the list are the layout, the states flag and the reader's file count
    // known. That count must equal the number of names handed out.
    if (result.status == RecordStatus::end) {
      result.layout = reader.layout;
      result.has_states = reader.has_states;
      EXPECT_EQ(reader.files, result.files.size());
      // As a start reads them: again from where the reader says they begin, in the same pieces,
      // through a buffer of two states, so that a state is often split between two reads.
      MemorySource again{&bytes, static_cast<size_t>(reader.states_offset), piece};
      uint8_t buffer[2 * kRecordedStateLength];
      RecordedStateReader states;
      // Without states the count is 0, so nextRecordedState gives none and `states` stays empty.
      beginRecordedStates(states, {readMemory, &again}, buffer, sizeof buffer, reader.has_states ? reader.files : 0);
      for (RecordedFileState state; nextRecordedState(states, state);) result.states.push_back(state);
    }
    // Reached with `end` as well as with a failure, so the loop leaves here in both cases; only ok
    // goes on to keep the name.
    if (result.status != RecordStatus::ok) return result;
    result.files.push_back({std::u16string(name), size, checksum});
  }
}

// Covers an empty file, a size above 32 bits (5 << 32), the largest checksum, nested names and
// units outside ASCII.
const std::vector<RecordedFile> kFiles = {
    {u"app.exe", 4096, 0x1234abcd}, {u"lib\\core.dll", 0, 1}, {u"data\\\u00e9t\u00e9\\big.bin", 5ull << 32, 0xffffffff}};

// Pieces of 1 and 3 bytes split every field across reads; 1 << 20 reads the whole record at once.
TEST(BuildRecord, WhatIsWrittenReadsBackInAnyReadSize) {
  const auto bytes = writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef"), kFiles);
  for (size_t piece : {size_t(1), size_t(3), size_t(4096), size_t(1) << 20}) {
    SCOPED_TRACE(piece);
    const ReadBack back = readRecord(bytes, piece);
    ASSERT_EQ(back.status, RecordStatus::end);
    EXPECT_EQ(std::u16string(back.identity.product), u"Tool");
    EXPECT_EQ(std::u16string(back.identity.company), u"");
    EXPECT_EQ(std::u16string(back.identity.build_id), u"0123456789abcdef");
    ASSERT_EQ(back.files.size(), kFiles.size());
    for (size_t i = 0; i < kFiles.size(); ++i) {
      EXPECT_EQ(back.files[i].name, kFiles[i].name);
      EXPECT_EQ(back.files[i].size, kFiles[i].size);
      EXPECT_EQ(back.files[i].checksum, kFiles[i].checksum);
    }
  }
}

// A record naming its folder and carrying states. The record after the loop, written without them,
// must read back with has_states false.
TEST(BuildRecord, StatesReadBackFromWhereTheReaderSaysTheyBegin) {
  const auto bytes =
      writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef", u"1.0-01234567", folderIdentity(9, 3)), kFiles, true);
  for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
    SCOPED_TRACE(piece);
    const ReadBack back = readRecord(bytes, piece);
    ASSERT_EQ(back.status, RecordStatus::end);
    EXPECT_EQ(back.layout, kBuildRecordLayoutVersion);
    ASSERT_TRUE(back.has_states);
    ASSERT_EQ(back.files.size(), kFiles.size());
    ASSERT_EQ(back.states.size(), kFiles.size());
    for (size_t i = 0; i < kFiles.size(); ++i) EXPECT_TRUE(sameFileState(back.states[i], stateOf(i))) << i;
  }
  const ReadBack without = readRecord(writeRecord(identity(u"Tool", u"", u"1.0", u""), kFiles));
  ASSERT_EQ(without.status, RecordStatus::end);
  EXPECT_FALSE(without.has_states);
}

// A source that ends before the last state (a record cut short after it was checked) gives the
// states it holds and then none: the files after them are read as unrecorded, never as intact.
TEST(BuildRecord, StatesEndWhereTheirSourceEnds) {
  // The full record is first read through its list to learn `states_offset` and the file count.
  // readsToItsEnd must hold before either is used.
  const auto bytes = writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef"), kFiles, true);
  MemorySource memory{&bytes, 0, 1 << 20};
  static BuildRecordReader reader;
  BuildRecordIdentity found;
  ASSERT_EQ(openBuildRecord(reader, {readMemory, &memory}, found), RecordStatus::ok);
  ASSERT_TRUE(readsToItsEnd(reader));
  // Keeps the first state whole and only 5 bytes of the second, then reads from the states' start
  // in 7-byte pieces, so the cut falls inside a read.
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(reader.states_offset) +
                                                   static_cast<long>(kRecordedStateLength) + 5);
  MemorySource short_source{&cut, static_cast<size_t>(reader.states_offset), 7};
  uint8_t buffer[kRecordedStateLength];
  RecordedStateReader states;
  beginRecordedStates(states, {readMemory, &short_source}, buffer, sizeof buffer, reader.files);
  RecordedFileState state;
  ASSERT_TRUE(nextRecordedState(states, state));
  EXPECT_TRUE(sameFileState(state, stateOf(0)));
  // The second call proves that a source which ran dry keeps giving no state and does not pick up
  // again.
  EXPECT_FALSE(nextRecordedState(states, state));
  EXPECT_FALSE(nextRecordedState(states, state));
}

// A record as starts wrote it before records held states: layout 1, nothing between the end of the
// list and the trailer.
std::vector<uint8_t> asLayoutOne(std::vector<uint8_t> bytes) {
  // Byte 4 holds the layout. The two bytes just before the 4-byte trailer, where the states marker
  // sits, are taken out. The trailer is then rebuilt as the CRC-32 of every byte before it, lowest
  // byte first.
  bytes[4] = 1;
  bytes.erase(bytes.end() - 6, bytes.end() - 4);
  bytes.resize(bytes.size() - 4);
  const uint32_t crc = crc32Update(0, bytes.data(), bytes.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return bytes;
}

// Read back as a converted record, it must report kBuildRecordLayoutWithoutStates, carry no states
// and keep its identity and names.
TEST(BuildRecord, LayoutOneReadsAsARecordWithoutStates) {
  const ReadBack back = readRecord(asLayoutOne(writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef"), kFiles)));
  ASSERT_EQ(back.status, RecordStatus::end);
  EXPECT_EQ(back.layout, kBuildRecordLayoutWithoutStates);
  EXPECT_FALSE(back.has_states);
  EXPECT_EQ(std::u16string(back.identity.build_id), u"0123456789abcdef");
  ASSERT_EQ(back.files.size(), kFiles.size());
  EXPECT_EQ(back.files[2].name, kFiles[2].name);
}

// Each case changes one field by the least amount. Flipping the top bit of byte 15 shows that all
// 16 id bytes are compared, not only the low ones.
TEST(BuildRecord, AStateMatchesOnlyWhenEveryFieldDoes) {
  const RecordedFileState recorded = stateOf(7);
  const struct {
    const char* what;
    void (*change)(RecordedFileState&);
  } cases[] = {
      {"size", [](RecordedFileState& s) { s.size += 1; }},
      {"last-write time", [](RecordedFileState& s) { s.last_write_time += 1; }},
      {"change time", [](RecordedFileState& s) { s.change_time += 1; }},
      {"volume", [](RecordedFileState& s) { s.volume_serial ^= 1ull << 40; }},
      {"file id, low byte", [](RecordedFileState& s) { s.file_id[0] ^= 1; }},
      {"file id, high byte", [](RecordedFileState& s) { s.file_id[15] ^= 0x80; }},
  };
  EXPECT_TRUE(sameFileState(recorded, stateOf(7)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedFileState found = recorded;
    c.change(found);
    EXPECT_FALSE(sameFileState(recorded, found));
  }
}

// By these cases, the product match compares product and company, while the build match also needs
// version and build id, unit for unit and with case kept.
TEST(BuildRecord, ARecordIsOfThisProductOrThisBuildOnlyWhenEveryUnitMatches) {
  auto identityOf = [](const char16_t* product, const char16_t* company, const char16_t* version,
                     const char16_t* build_id) {
    // Zeroed first, because char_traits::copy copies no terminator.
    BuildRecordIdentity made{};
    std::char_traits<char16_t>::copy(made.product, product, std::char_traits<char16_t>::length(product));
    std::char_traits<char16_t>::copy(made.company, company, std::char_traits<char16_t>::length(company));
    std::char_traits<char16_t>::copy(made.version, version, std::char_traits<char16_t>::length(version));
    std::char_traits<char16_t>::copy(made.build_id, build_id, std::char_traits<char16_t>::length(build_id));
    return made;
  };
  const BuildRecordIdentity own = identityOf(u"Quorvell", u"Works", u"2.4", u"0123456789abcdef");
  const struct {
    const char* what;
    BuildRecordIdentity other;
    bool product;
    bool build;
  } cases[] = {
      {"the same build", identityOf(u"Quorvell", u"Works", u"2.4", u"0123456789abcdef"), true, true},
      {"another build id", identityOf(u"Quorvell", u"Works", u"2.4", u"0123456789abcdee"), true, false},
      {"another version", identityOf(u"Quorvell", u"Works", u"2.5", u"0123456789abcdef"), true, false},
      {"another company", identityOf(u"Quorvell", u"Work", u"2.4", u"0123456789abcdef"), false, false},
      {"a product that only starts alike", identityOf(u"Quorvell2", u"Works", u"2.4", u"0123456789abcdef"), false, false},
      {"letter case counts", identityOf(u"quorvell", u"Works", u"2.4", u"0123456789abcdef"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sameRecordProduct(own, c.other), c.product) << c.what;
    EXPECT_EQ(sameRecordIdentity(own, c.other), c.build) << c.what;
  }
}

// 2000 names over 26 letters, so every name recurs and the record is far longer than the writer's
// 4096-byte buffer. The reader returns every entry, repeats included.
TEST(BuildRecord, ManyFilesCrossTheWritersBuffer) {
  std::vector<RecordedFile> files;
  for (int i = 0; i < 2000; ++i) files.push_back({u"folder\\file-" + std::u16string(1, char16_t(u'a' + i % 26)) + u".txt", uint64_t(i), uint32_t(i + 1)});
  const ReadBack back = readRecord(writeRecord(identity(u"Tool", u"Works", u"2.0", u""), files));
  EXPECT_EQ(back.status, RecordStatus::end);
  EXPECT_EQ(back.files.size(), files.size());
}

// Rewrites the trailer after a change, so that the structure check, not the CRC, has to catch it.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> bytes) {
  // Same trailer rule as asLayoutOne: drop the old 4 bytes, append the CRC-32 of the rest, lowest
  // byte first.
  bytes.resize(bytes.size() - 4);
  const uint32_t crc = crc32Update(0, bytes.data(), bytes.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return bytes;
}

// The first three damaged cases keep their old trailer, so the CRC or the length must catch them.
// Every case passed through withTrailer has a valid CRC and must be refused by the structure
// checks alone.
TEST(BuildRecord, DamageOfAnyKindIsRefused) {
  const auto good = writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef"), kFiles);
  const auto unsafe_name = [](const std::u16string& name) {
    return writeRecord(identity(u"Tool", u"", u"1.0", u""), {{u"app.exe", 1, 1}, {name, 1, 1}});
  };
  std::vector<uint8_t> empty;
  auto cut = good;
  cut.resize(cut.size() - 1);
  auto flipped = good;
  flipped[20] ^= 1;
  auto trailing = good;
  trailing.push_back(0);
  auto other_layout = good;
  other_layout[4] = 4;
  const auto with_states = writeRecord(identity(u"Tool", u"", u"1.0", u""), kFiles, true);
  auto one_state_short = with_states;
  // Takes out the last state, the kRecordedStateLength bytes just before the trailer.
  // one_state_more inserts a zero state in the same place.
  one_state_short.erase(one_state_short.end() - 4 - kRecordedStateLength, one_state_short.end() - 4);
  auto one_state_more = with_states;
  one_state_more.insert(one_state_more.end() - 4, kRecordedStateLength, 0);
  auto unknown_marker = writeRecord(identity(u"Tool", u"", u"1.0", u""), kFiles);
  // The byte 6 from the end is the states marker of a record written without states.
  unknown_marker[unknown_marker.size() - 6] = 2;
  const auto states_in_layout_one = [&] {
    auto bytes = with_states;
    bytes[4] = 1;
    return bytes;
  }();
  auto signature = good;
  signature[0] = 'X';
  // An empty file list keeps the build id's terminator at a fixed offset, 58.
  std::vector<uint8_t> long_build = writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef"), {});
  // Before the build id's terminator (header 6, "Tool" 10, "" 2, "1.0" 8, the id 32 bytes): one more unit.
  long_build.insert(long_build.begin() + 58, {'0', 0});
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"nothing", empty},
      {"cut short by one byte", cut},
      {"one bit changed", flipped},
      {"a byte after the trailer", trailing},
      {"another layout", withTrailer(other_layout)},
      {"one state fewer than files", withTrailer(one_state_short)},
      {"one state more than files", withTrailer(one_state_more)},
      {"states marked by neither 0 nor 1", withTrailer(unknown_marker)},
      {"layout 1 with states", withTrailer(states_in_layout_one)},
      {"another signature", withTrailer(signature)},
      {"a build id over 16 units", withTrailer(long_build)},
      {"no product", writeRecord(identity(u"", u"", u"1.0", u""), {})},
      {"a folder named \"..\"", writeRecord(identity(u"Tool", u"", u"1.0", u"", u"..", folderIdentity(1, 1)), {})},
      {"a folder whose name ends in a dot", writeRecord(identity(u"Tool", u"", u"1.0", u"", u"1.0.", folderIdentity(1, 1)), {})},
      {"no version", writeRecord(identity(u"Tool", u"", u"", u""), {})},
      {"a name leaving the folder", unsafe_name(u"..\\outside.txt")},
      {"a rooted name", unsafe_name(u"\\Windows\\win.ini")},
      {"a drive", unsafe_name(u"C:\\x")},
      {"an alternate stream", unsafe_name(u"app.exe:hidden")},
      {"a device", unsafe_name(u"lib\\nul.txt")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readRecord(c.bytes).status, RecordStatus::damaged);
  }
}

// Judging by the cases, a record name is a folder name followed by ".onefile-build" in any letter
// case. The folder part must not be empty, "." or "..", and must not end in a dot or a space.
// Inner dots such as "a.b" are kept.
TEST(BuildRecord, OnlyRecordNamesGiveAFolder) {
  const struct {
    const char16_t* file_name;
    bool is_record;
    const char16_t* folder;
  } cases[] = {
      {u"1.0-0123abcd.onefile-build", true, u"1.0-0123abcd"},
      {u"1.0.ONEFILE-BUILD", true, u"1.0"},  // Windows names ignore case
      {u".onefile-build", false, u""},
      {u"1.0.onefile-build.4711.tmp", false, u""},
      {u"1.0.onefile-removing", false, u""},
      {u"1.0", false, u""},
      // Names that are no folder of their own beside the record: the parent, the folder that holds
      // the records, and names Windows reads without their last dot or space.
      {u"..onefile-build", false, u""},
      {u"...onefile-build", false, u""},
      {u"1.0-0123abcd..onefile-build", false, u""},
      {u"MyStuff .onefile-build", false, u""},
      {u"a.b.onefile-build", true, u"a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file_name, c.file_name + std::char_traits<char16_t>::length(c.file_name)));
    WideUnit folder[256] = {0};
    ASSERT_EQ(folderOfRecordName(c.file_name, folder, 256), c.is_record);
    if (c.is_record) EXPECT_EQ(std::u16string(folder), c.folder);
  }
}

// A record says which folder it was written for, and a remover acts on a folder only when the record
// beside it names that folder and the object the remover opened: a record copied or renamed beside
// another folder, or a folder put in place of the build's, is left alone.
TEST(BuildRecord, ARecordIsActedOnOnlyForTheFolderItNames) {
  // The removal counters are set so that they are shown to survive the round trip, read in 5-byte
  // pieces.
  const FolderIdentity build = folderIdentity(7, 1);
  BuildRecordIdentity written = identity(u"Tool", u"", u"1.0", u"0123456789abcdef", u"1.0-01234567", build);
  written.folder.failed_removals = 3;
  written.folder.last_failed_removal = 0x0123456789abcdefull;
  const auto bytes = writeRecord(written, kFiles);
  const ReadBack back = readRecord(bytes, 5);
  ASSERT_EQ(back.status, RecordStatus::end);
  EXPECT_EQ(back.layout, kBuildRecordLayoutVersion);
  ASSERT_TRUE(back.identity.folder.known);
  EXPECT_EQ(std::u16string(back.identity.folder.name), u"1.0-01234567");
  EXPECT_EQ(back.identity.folder.failed_removals, 3u);
  EXPECT_EQ(back.identity.folder.last_failed_removal, 0x0123456789abcdefull);

  const struct {
    const char* what;
    const char16_t* folder;
    FolderIdentity opened;
    bool acted_on;
  } cases[] = {
      {"the folder it was written for", u"1.0-01234567", build, true},
      {"a record copied beside another folder", u"MyStuff", build, false},
      {"another folder put in the build's place", u"1.0-01234567", folderIdentity(7, 2), false},
      {"the same file id on another volume", u"1.0-01234567", folderIdentity(8, 1), false},
  };
  // A record is acted on only when both the folder name and the opened identity, volume serial and
  // all 16 id bytes, match what it names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recordNamesFolder(back.identity, reinterpret_cast<const WideUnit*>(c.folder), c.opened), c.acted_on);
  }
  // A record written without a folder reads as kBuildRecordLayoutWithoutFolder and names no folder
  // at all.
  const ReadBack old = readRecord(writeRecord(identity(u"Tool", u"", u"1.0", u"0123456789abcdef"), kFiles));
  ASSERT_EQ(old.status, RecordStatus::end);
  EXPECT_EQ(old.layout, kBuildRecordLayoutWithoutFolder);
  EXPECT_FALSE(recordNamesFolder(old.identity, reinterpret_cast<const WideUnit*>(u"1.0-01234567"), build))
      << "a record that names no folder is never acted on";
}

}  // namespace
