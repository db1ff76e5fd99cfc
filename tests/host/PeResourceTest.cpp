// The PE resource code against the real launcher stub, with llvm-readobj as the independent
// reader: every resource of the stub survives, 27 and 28 are added or replaced, the relocations
// still reach the loader, and the headers stay consistent.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LittleEndian.h"
#include "PackError.h"
#include "PeImage.h"
#include "PeResourceUpdate.h"
#include "PackerTestSupport.h"
#include "ResourceTree.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// "type/name/language" -> data size, as llvm-readobj lists the resources of a file.
std::map<std::string, size_t> resourcesSeenByReadobj(const Bytes& image) {
  // Walks the listing line by line, remembering the most recent Type, Name and Language values.
  // Each DataSize line records one entry under the three values seen last, so a resource is keyed
  // by the headings printed above its size.
  const std::string listing = runReadobj("--coff-resources", image);
  std::map<std::string, size_t> found;
  std::string type, name, language;
  std::istringstream lines(listing);
  std::string line;
  // Keeps the number between "(ID " and the following ")", so a line ending in "(ID 10)" gives
  // "10". A line without "(ID " is kept whole, including its label.
  auto idOf = [](const std::string& text) {
    const size_t open = text.rfind("(ID ");
    return open == std::string::npos ? text : text.substr(open + 4, text.find(')', open) - open - 4);
  };
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(' ');
    // Blank lines carry nothing and are skipped.
    if (start == std::string::npos) continue;
    const std::string text = line.substr(start);
    if (text.rfind("Type: ", 0) == 0) type = idOf(text);
    if (text.rfind("Name: ", 0) == 0) name = idOf(text);
    if (text.rfind("Language: ", 0) == 0) language = idOf(text);
    // "DataSize: " is 10 characters long, so substr(10) leaves only the number.
    if (text.rfind("DataSize: ", 0) == 0) found[type + "/" + name + "/" + language] = std::stoul(text.substr(10));
  }
  return found;
}

// A linear congruential sequence: the same seed always gives the same bytes. Each byte is bits 16
// to 23 of the state, and different seeds give different contents for the payload and the splash.
Bytes patternBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// Reads the layout and plans the resource placement from the unmodified input before the tree is
// changed, then sets resource 27 and, when given, 28 under RT_RCDATA with the neutral language,
// and rebuilds. Calling it on an already packed image replaces any 27 or 28 already there.
Bytes withResources(const Bytes& stub, const Bytes& payload, const Bytes* splash) {
  const PeLayout layout = readPeLayout(stub);
  const ResourcePlacement placement = planResourcePlacement(stub, layout);
  ResourceNode tree = readResourceTree(stub, layout);
  setResource(tree, kRtRcdata, 27, kLanguageNeutral, payload);
  if (splash != nullptr) setResource(tree, kRtRcdata, 28, kLanguageNeutral, *splash);
  return rebuildWithResources(stub, layout, placement, tree);
}

// Returns the first section with that name. It throws PackError rather than returning nothing, so
// a missing section fails the test with a message.
const PeSection& sectionNamed(const PeLayout& layout, const std::string& name) {
  for (const PeSection& section : layout.sections) {
    if (section.name == name) return section;
  }
  throw PackError("no section " + name);
}

// What the loader checks: sections follow one another without gaps in memory, start on pages in
// the file, the file ends with the last section's data, and the image size and checksum agree.
void expectConsistentImage(const Bytes& image) {
  const PeLayout layout = readPeLayout(image);
  EXPECT_EQ(layout.file_alignment, 4096u);
  // The first section sets the base, and every later section must start where the one before it
  // ended, rounded up.
  uint64_t expected_address = layout.sections.front().virtual_address;
  uint64_t end_of_data = 0;
  for (const PeSection& section : layout.sections) {
    SCOPED_TRACE(section.name);
    EXPECT_EQ(section.virtual_address, expected_address);
    // A zero virtual size falls back to the raw size. For example, VA 0x1000 with extent 0x1234
    // and 4 KiB alignment makes the next expected address 0x3000.
    const uint32_t extent = section.virtual_size != 0 ? section.virtual_size : section.raw_size;
    expected_address = alignUp(section.virtual_address + static_cast<uint64_t>(extent), layout.section_alignment);
    // Sections without file data (raw size 0) take no part in the file-layout checks.
    if (section.raw_size != 0) {
      EXPECT_EQ(section.raw_pointer % 4096, 0u);
      end_of_data = std::max<uint64_t>(end_of_data, section.raw_pointer + static_cast<uint64_t>(section.raw_size));
    }
  }
  EXPECT_EQ(image.size(), end_of_data);
  // SizeOfImage must equal the aligned end of the last section, which is where the loop left
  // expected_address.
  EXPECT_EQ(readU32(&image[layout.optional_header_offset + kOptionalSizeOfImage]), expected_address);
  // The checksum is computed over the image with its own field at checksumOffset excluded, and
  // must match the stored value.
  EXPECT_EQ(readU32(&image[layout.checksumOffset()]), computePeChecksum(image, layout.checksumOffset()));
}

class StubResources : public testing::Test {
 protected:
  void SetUp() override {
    stub = readStubOrSkip();
    // readStubOrSkip yields an empty buffer when the stub is absent, and then every test of this
    // fixture is skipped rather than failed.
    if (stub.empty()) GTEST_SKIP() << "the Windows build's launcher stub is not there";
  }
  Bytes stub;
};

TEST_F(StubResources, ChecksumAgreesWithTheLinkersOwn) {
  const PeLayout layout = readPeLayout(stub);
  const uint32_t stored = readU32(&stub[layout.checksumOffset()]);
  // A zero stored checksum would mean the linker wrote none, so there would be nothing independent
  // to compare against.
  ASSERT_NE(stored, 0u);
  EXPECT_EQ(computePeChecksum(stub, layout.checksumOffset()), stored);
}

// The streamed payload is summed in the pieces it is written in, of any length and from any
// offset, and a piece written later joins by addSum: every way of cutting the file gives the sum
// of its 16-bit words, folded, plus its length.
TEST(PeChecksum, IsTheSameHoweverTheFileIsCutIntoPieces) {
  // 70001 is odd, so the last byte forms a word on its own.
  const Bytes file = patternBytes(70001, 5);
  uint64_t words = 0;
  // Words are little-endian: the low byte comes first and the high byte is shifted left by 8. A
  // trailing lone byte counts as a low byte.
  for (size_t at = 0; at < file.size(); at += 2) words += file[at] + (at + 1 < file.size() ? file[at + 1] << 8 : 0);
  while (words > 0xFFFF) words = (words & 0xFFFF) + (words >> 16);
  const uint32_t expected = static_cast<uint32_t>(words + file.size());
  const struct {
    const char* name;
    std::vector<size_t> cuts;  // piece lengths; the rest is the last piece
    size_t joined_from;        // pieces from this one are summed apart and joined by addSum
  } cases[] = {
      {"whole", {}, 99},
      {"odd pieces", {1, 3, 7, 2049, 5}, 99},
      {"pieces shorter than a block of eight", {7, 7, 7, 1, 1}, 99},
      {"more than 256 blocks of eight in one piece", {1, 4097, 20000}, 99},
      {"joined at an odd offset", {1, 4097, 20000}, 2},
      {"joined at an even offset", {2, 4096, 20000}, 1},
  };
  // A joined_from of 99 is beyond every case's piece count, so all pieces go into sum and later
  // stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeChecksumSum sum, later;
    size_t at = 0;
    // Pieces take the listed lengths and then the remainder. For "odd pieces", 1+3+7+2049+5 = 2065
    // bytes are cut first and the last piece holds 67936.
    for (size_t piece = 0; at < file.size(); ++piece) {
      const size_t length = piece < c.cuts.size() ? c.cuts[piece] : file.size() - at;
      (piece >= c.joined_from ? later : sum).add(file.data() + at, length);
      at += length;
    }
    // Joins the separately summed later pieces. Both the total length and the finished sum must
    // equal the whole-file values.
    sum.addSum(later);
    EXPECT_EQ(sum.length(), file.size());
    EXPECT_EQ(sum.finish(), expected);
  }
}

TEST_F(StubResources, AddsPayloadAndSplashAndKeepsEveryStubResource) {
  const Bytes payload = patternBytes(70001, 1);
  const Bytes splash = patternBytes(333, 2);
  const Bytes packed = withResources(stub, payload, &splash);

  // The stub's own listing is the baseline. Types 3, 14, 16 and 24 are the standard icon, group
  // icon, version and manifest resource types, each named 1 in language 1033.
  std::map<std::string, size_t> expected = resourcesSeenByReadobj(stub);
  ASSERT_TRUE(expected.count("3/1/1033") && expected.count("14/1/1033") && expected.count("16/1/1033") &&
              expected.count("24/1/1033"))
      << "the stub lacks its icon, version or manifest";
  // Type 10 is RT_RCDATA and language 0 is neutral, matching what withResources sets.
  expected["10/27/0"] = payload.size();
  expected["10/28/0"] = splash.size();
  // Whole-map equality means no stub resource was lost or resized and nothing beyond 27 and 28 was
  // added.
  EXPECT_EQ(resourcesSeenByReadobj(packed), expected);

  // The bytes themselves, read back by our own reader: the stub's unchanged, the new ones exact.
  const PeLayout stub_layout = readPeLayout(stub);
  const PeLayout layout = readPeLayout(packed);
  const ResourceNode before = readResourceTree(stub, stub_layout);
  const ResourceNode after = readResourceTree(packed, layout);
  for (uint16_t type : {3, 14, 16, 24}) {
    const ResourceNode* old_first = findResource(before, type, 1);
    const ResourceNode* new_first = findResource(after, type, 1);
    ASSERT_TRUE(old_first != nullptr && new_first != nullptr) << type;
    EXPECT_EQ(old_first->data, new_first->data) << type;
  }
  ASSERT_NE(findResource(after, kRtRcdata, 27), nullptr);
  EXPECT_EQ(findResource(after, kRtRcdata, 27)->data, payload);
  EXPECT_EQ(findResource(after, kRtRcdata, 28)->data, splash);
  // The loader finds numbered entries by binary search.
  for (size_t i = 1; i < after.children.size(); ++i) EXPECT_LT(after.children[i - 1].key.id, after.children[i].key.id);

  expectConsistentImage(packed);
  // The base relocation listing must be unchanged, so the loader still applies the same fixups.
  EXPECT_EQ(runReadobj("--coff-basereloc", packed), runReadobj("--coff-basereloc", stub));
  // Everything before the resource section is the stub's, byte for byte, headers aside.
  const PeSection& resources = sectionNamed(layout, ".rsrc");
  EXPECT_EQ(resources.raw_pointer, sectionNamed(stub_layout, ".rsrc").raw_pointer);
  // Headers are skipped because the checksum and size fields change. Every byte from the end of
  // the headers up to .rsrc must still be the stub's.
  EXPECT_TRUE(std::equal(stub.begin() + layout.size_of_headers, stub.begin() + resources.raw_pointer,
                         packed.begin() + layout.size_of_headers));
}

TEST_F(StubResources, PackingAPackedExecutableReplacesItsPayload) {
  const Bytes first = withResources(stub, patternBytes(50000, 3), nullptr);
  const Bytes replaced = withResources(first, Bytes{'Q', 'O', 'V', 1, 2, 3}, nullptr);
  // Repacking a packed image must yield exactly the bytes of packing the bare stub, so nothing
  // from the first payload survives.
  EXPECT_EQ(replaced, withResources(stub, Bytes{'Q', 'O', 'V', 1, 2, 3}, nullptr));
  EXPECT_EQ(resourcesSeenByReadobj(replaced).count("10/27/0"), 1u);
}

TEST_F(StubResources, InsertsAResourceSectionBeforeTheRelocationsWhenThereIsNone) {
  // Zeroing the resource data directory's RVA and then its size makes the image declare no
  // resources.
  Bytes bare = stub;
  const PeLayout stub_layout = readPeLayout(stub);
  writeU32(&bare[stub_layout.dataDirectoryOffset(kResourceDirectoryIndex)], 0);
  writeU32(&bare[stub_layout.dataDirectoryOffset(kResourceDirectoryIndex) + 4], 0);
  const Bytes payload = patternBytes(9000, 4);
  const Bytes packed = withResources(bare, payload, nullptr);

  const PeLayout layout = readPeLayout(packed);
  // Exactly one new section is expected, placed just before .reloc, which stays last.
  ASSERT_EQ(layout.sections.size(), stub_layout.sections.size() + 1);
  EXPECT_EQ(layout.sections[layout.sections.size() - 2].name, ".rsrc");
  EXPECT_EQ(layout.sections.back().name, ".reloc");
  EXPECT_EQ(resourcesSeenByReadobj(packed).at("10/27/0"), payload.size());
  expectConsistentImage(packed);
  EXPECT_EQ(runReadobj("--coff-basereloc", packed), runReadobj("--coff-basereloc", stub));
}

// File offsets in the stub's resource directory: the root, and the entry an entry points to.
size_t resourceRoot(const Bytes& image, const PeLayout& layout) {
  // Converts the resource directory's RVA to a file offset through .rsrc. For example, RVA 0x5000
  // with section VA 0x5000 and raw pointer 0x4000 gives 0x4000.
  return sectionNamed(layout, ".rsrc").raw_pointer + (readU32(&image[layout.dataDirectoryOffset(kResourceDirectoryIndex)]) -
                                                      sectionNamed(layout, ".rsrc").virtual_address);
}
size_t firstEntryBelow(const Bytes& image, const PeLayout& layout, size_t entry) {
  // The entry's second dword holds the offset of the level below, relative to the root, with the
  // high bit flagging a subdirectory; the mask drops that flag. Adding 16 skips the 16-byte
  // directory header to the first 8-byte entry.
  return resourceRoot(image, layout) + (readU32(&image[entry + 4]) & 0x7FFFFFFFu) + 16;
}

// what labels the case, damage changes a fresh copy of the stub, and reason must appear in the
// PackError message.
struct RefusalCase {
  const char* what;
  std::function<void(Bytes&, const PeLayout&)> damage;
  const char* reason;
};

TEST_F(StubResources, RefusesImagesItCannotRewriteSafely) {
  const RefusalCase cases[] = {
      {"not MZ", [](Bytes& b, const PeLayout&) { b[0] = 'X'; }, "no MZ header"},
      {"cut in the headers", [](Bytes& b, const PeLayout&) { b.resize(150); }, "outside the file"},
      {"i386", [](Bytes& b, const PeLayout& l) { writeU16(&b[l.coff_header_offset], 0x14C); }, "not x86-64"},
      {"PE32", [](Bytes& b, const PeLayout& l) { writeU16(&b[l.optional_header_offset], 0x10B); }, "not PE32+"},
      {"DLL", [](Bytes& b, const PeLayout& l) { b[l.coff_header_offset + 19] |= 0x20; }, "not an executable image"},
      {"cut in a section", [](Bytes& b, const PeLayout&) { b.resize(b.size() - 100); }, "lies outside the file"},
      {"signed",
       [](Bytes& b, const PeLayout& l) {
         // The certificate directory holds a file offset rather than an RVA. It is pointed at the
         // current end of the file, 16 bytes are declared, and 16 zero bytes are appended so the
         // data exists.
         writeU32(&b[l.dataDirectoryOffset(kCertificateDirectoryIndex)], static_cast<uint32_t>(b.size()));
         writeU32(&b[l.dataDirectoryOffset(kCertificateDirectoryIndex) + 4], 16);
         b.resize(b.size() + 16, 0);
       },
       "Authenticode signature"},
      {"appended data", [](Bytes& b, const PeLayout&) { b.push_back(0); }, "1 bytes after its last section"},
      {"resource entry out of bounds",
       [](Bytes& b, const PeLayout& l) {
         const size_t root = sectionNamed(l, ".rsrc").raw_pointer;
         // Makes the root's first entry a subdirectory whose offset lies far outside the section.
         // The root is taken as the start of .rsrc here.
         writeU32(&b[root + 16 + 4], 0x80000000u | 0x7FFFFF00u);
       },
       "damaged resource directory"},
      // Resource 27 used to be hung below such data and lost, with the pack reported as done.
      {"data where a type belongs",
       [](Bytes& b, const PeLayout& l) {
         const size_t type = resourceRoot(b, l) + 16;
         // Two steps down from the first type entry reach its first language entry, whose offset
         // points at a data entry rather than a subdirectory.
         const size_t language = firstEntryBelow(b, l, firstEntryBelow(b, l, type));
         writeU32(&b[type], kRtRcdata);
         // The type entry now points directly at data, with RT_RCDATA as its id, so a type level
         // holds data.
         writeU32(&b[type + 4], readU32(&b[language + 4]));
       },
       "a resource's data stands where its type or name belongs"},
      {"data where a name belongs",
       [](Bytes& b, const PeLayout& l) {
         const size_t name = firstEntryBelow(b, l, resourceRoot(b, l) + 16);
         // The same at the name level: the first name entry takes its language entry's data
         // offset.
         writeU32(&b[name + 4], readU32(&b[firstEntryBelow(b, l, name) + 4]));
       },
       "a resource's data stands where its type or name belongs"},
      {"directory looping to the root",
       [](Bytes& b, const PeLayout& l) { writeU32(&b[resourceRoot(b, l) + 16 + 4], 0x80000000u); }, "reached twice"},
      {"types out of order",
       [](Bytes& b, const PeLayout& l) {
         const size_t first = resourceRoot(b, l) + 16;
         // Swapping the root's first two 8-byte entries puts the type ids in descending order.
         std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(first), b.begin() + static_cast<std::ptrdiff_t>(first + 8),
                          b.begin() + static_cast<std::ptrdiff_t>(first + 8));
       },
       "out of order or repeated"},
      {"resource data outside every section",
       [](Bytes& b, const PeLayout& l) {
         const size_t language = firstEntryBelow(b, l, firstEntryBelow(b, l, resourceRoot(b, l) + 16));
         // The first dword of a data entry is its data RVA. Setting it to 0x7FFF0000 places it
         // beyond every section.
         writeU32(&b[resourceRoot(b, l) + (readU32(&b[language + 4]))], 0x7FFF0000u);
       },
       "outside every section's data"},
      // The rebuild copied the headers from past the end of the image (a heap overflow).
      {"SizeOfHeaders past the end of the file",
       [](Bytes& b, const PeLayout& l) {
         for (uint32_t index : {kResourceDirectoryIndex, kRelocationDirectoryIndex}) {
           // A 64-bit write clears RVA and size together. With no resource or relocation
           // directory, the check on SizeOfHeaders is what must reject the image.
           writeU64(&b[l.dataDirectoryOffset(index)], 0);
         }
         // Offset 60 in the optional header is SizeOfHeaders. It is set 1 MiB past the end of the
         // file.
         writeU32(&b[l.optional_header_offset + 60], static_cast<uint32_t>(b.size() + (1u << 20)));
       },
       "are larger than the file"},
      {"SizeOfHeaders 0xFFFFFFFF", [](Bytes& b, const PeLayout& l) { writeU32(&b[l.optional_header_offset + 60], 0xFFFFFFFFu); },
       "are larger than the file"},
      {"section data among the headers",
       [](Bytes& b, const PeLayout& l) { writeU32(&b[l.sections.front().header_offset + 20], 0x200); },
       "begins inside its headers"},
      {"section at address 0",
       [](Bytes& b, const PeLayout& l) { writeU32(&b[l.sections.front().header_offset + 12], 0); },
       "lies among the headers in memory"},
      {"section past 4 GiB",
       [](Bytes& b, const PeLayout& l) { writeU32(&b[l.sections.back().header_offset + 12], 0xFFFFF000u); },
       "reaches past the 4 GiB address space"},
      {"directory past the image",
       [](Bytes& b, const PeLayout& l) { writeU32(&b[l.dataDirectoryOffset(15)], 0x7FF00000u); },
       "data directory 15 points past the end of its image"},
  };
  // The layout is read once from the intact stub, so every damage uses the stub's own offsets.
  // Each case starts from a fresh copy.
  const PeLayout layout = readPeLayout(stub);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = stub;
    c.damage(image, layout);
    try {
      // Only a PackError carrying the expected reason passes. Any other exception type escapes the
      // try and fails the test.
      withResources(image, Bytes{'Q', 'O', 'V'}, nullptr);
      ADD_FAILURE() << "accepted";
    } catch (const PackError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace
