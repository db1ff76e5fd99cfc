/*
 * Writes and reads the build record laid out in the header, streaming each field through a fixed
 * buffer while a running CRC-32 follows every byte. A writer takes beginBuildRecord, then
 * addRecordedFile per file, then either finishBuildRecord alone or endRecordedFilesWithStates, one
 * addRecordedState per file and finishBuildRecord; putBytes hands the buffer to the caller's flush
 * callback whenever it fills. A reader takes openBuildRecord, then nextRecordedFile until it gives
 * end or damaged, the trailer being checked only after the last file and the states. The states
 * are then read again from states_offset with a RecordedStateReader.
 */
#include "BuildRecord.h"

#include "Crc32.h"

const WideUnit kBuildRecordSuffix[] = WIDE_TEXT(".onefile-build");
const WideUnit kRemovingFolderSuffix[] = WIDE_TEXT(".onefile-removing");

namespace {

// An empty or failed writer does nothing; used is reset even after a failed flush, and the failed
// flag stops every later put.
void flushWriter(BuildRecordWriter& writer) {
  if (writer.failed || writer.used == 0) return;
  if (!writer.flush(writer.context, writer.buffer, writer.used)) writer.failed = true;
  writer.used = 0;
}

// The CRC is taken as bytes enter the buffer, so the trailer covers exactly what was put before
// it, in put order.
void putBytes(BuildRecordWriter& writer, const uint8_t* bytes, size_t length) {
  while (length > 0 && !writer.failed) {
    // Flushing only when full lets one field span two flushes; a flush that fails ends the loop
    // before any copy.
    if (writer.used == writer.capacity) flushWriter(writer);
    if (writer.failed) return;
    size_t piece = writer.capacity - writer.used;
    if (piece > length) piece = length;
    memcpy(writer.buffer + writer.used, bytes, piece);
    writer.crc = crc32Update(writer.crc, bytes, piece);
    writer.used += piece;
    bytes += piece;
    length -= piece;
  }
}

void putLittleEndian(BuildRecordWriter& writer, uint64_t value, size_t length) {
  uint8_t bytes[8];
  // Least significant byte first; length is at most 8.
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  putBytes(writer, bytes, length);
}

// The terminator is written too: "ab" becomes 61 00 62 00 00 00.
void putText(BuildRecordWriter& writer, const WideUnit* text) {
  for (const WideUnit* unit = text;; ++unit) {
    putLittleEndian(writer, static_cast<uint16_t>(*unit), 2);
    if (*unit == 0) return;
  }
}

// Bytes are taken through the buffer one field at a time; the CRC covers what was taken.
bool takeBytes(BuildRecordReader& reader, uint8_t* into, size_t length) {
  while (length > 0) {
    if (reader.at == reader.length) {
      // Once the source has given 0, no further read is made.
      if (reader.done) return false;
      reader.length = reader.source.read(reader.source.context, reader.buffer, sizeof reader.buffer);
      reader.at = 0;
      if (reader.length == 0) {
        reader.done = true;
        return false;
      }
    }
    size_t piece = reader.length - reader.at;
    if (piece > length) piece = length;
    memcpy(into, reader.buffer + reader.at, piece);
    // The CRC follows the source bytes in order, whatever the field boundaries.
    reader.crc = crc32Update(reader.crc, reader.buffer + reader.at, piece);
    reader.at += piece;
    // consumed counts source bytes taken, which lets passStates note where the states begin.
    reader.consumed += piece;
    into += piece;
    length -= piece;
  }
  return true;
}

bool takeLittleEndian(BuildRecordReader& reader, size_t length, uint64_t& value) {
  uint8_t bytes[8];
  if (!takeBytes(reader, bytes, length)) return false;
  value = 0;
  for (size_t i = 0; i < length; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return true;
}

// A text of at most `limit` units and its terminator into `text` (capacity limit + 1).
bool takeText(BuildRecordReader& reader, WideUnit* text, size_t limit) {
  // Up to limit + 1 units are read so the terminator may follow a text of exactly limit units;
  // with limit 16, 16 units and a zero pass, while 17 non-zero units fail.
  for (size_t i = 0; i <= limit; ++i) {
    uint64_t unit = 0;
    if (!takeLittleEndian(reader, 2, unit)) return false;
    text[i] = static_cast<WideUnit>(unit);
    if (unit == 0) return true;
  }
  return false;
}

size_t unitsOf(const WideUnit* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

void putState(uint8_t* bytes, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t stateField(const uint8_t* bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

// Layout 2's states say only that they are there; they are checked by the trailer, and passed.
bool passStates(BuildRecordReader& reader) {
  // Layout 1 records have no marker: the trailer follows the list directly. Every later layout has
  // one.
  if (reader.layout == kBuildRecordLayoutWithoutStates) return true;
  uint64_t marker = 0;
  if (!takeLittleEndian(reader, 2, marker) || marker > 1) return false;
  reader.has_states = marker == 1;
  // Taken after the marker, so it is the offset of the first state in the source.
  reader.states_offset = reader.consumed;
  if (!reader.has_states) return true;
  uint8_t state[kRecordedStateLength];
  // One state per file counted by nextRecordedFile; they are read only to advance the CRC and
  // reach the trailer.
  for (uint64_t i = 0; i < reader.files; ++i) {
    if (!takeBytes(reader, state, sizeof state)) return false;
  }
  return true;
}

bool endsRecord(BuildRecordReader& reader) {
  if (!passStates(reader)) return false;
  // The CRC is taken before the trailer is read, since reading it updates reader.crc.
  const uint32_t expected = reader.crc;
  uint64_t trailer = 0;
  if (!takeLittleEndian(reader, 4, trailer) || trailer != expected) return false;
  uint8_t extra = 0;
  // A successful one-byte read means bytes follow the trailer, which makes the record damaged.
  return !takeBytes(reader, &extra, 1);
}

}  // namespace

bool sameFileState(const RecordedFileState& a, const RecordedFileState& b) {
  return a.size == b.size && a.last_write_time == b.last_write_time && a.change_time == b.change_time &&
         a.volume_serial == b.volume_serial && memcmp(a.file_id, b.file_id, sizeof a.file_id) == 0;
}

// Fields at offsets 0, 8, 16 and 24, little-endian, then the 16-byte file id at 32: 48 bytes in
// all.
void encodeRecordedState(const RecordedFileState& state, uint8_t (&bytes)[kRecordedStateLength]) {
  putState(bytes, state.size);
  putState(bytes + 8, state.last_write_time);
  putState(bytes + 16, state.change_time);
  putState(bytes + 24, state.volume_serial);
  memcpy(bytes + 32, state.file_id, sizeof state.file_id);
}

void decodeRecordedState(const uint8_t (&bytes)[kRecordedStateLength], RecordedFileState& state) {
  state.size = stateField(bytes);
  state.last_write_time = stateField(bytes + 8);
  state.change_time = stateField(bytes + 16);
  state.volume_serial = stateField(bytes + 24);
  memcpy(state.file_id, bytes + 32, sizeof state.file_id);
}

void beginBuildRecord(BuildRecordWriter& writer, const BuildRecordIdentity& identity) {
  // Only the running state is reset; buffer, capacity, flush and context are the caller's.
  writer.used = 0;
  writer.crc = 0;
  writer.failed = false;
  writer.list_ended = false;
  const RecordedFolder& folder = identity.folder;
  putBytes(writer, kBuildRecordSignature, sizeof kBuildRecordSignature);
  putLittleEndian(writer, folder.known ? kBuildRecordLayoutVersion : kBuildRecordLayoutWithoutFolder, 2);
  putText(writer, identity.product);
  putText(writer, identity.company);
  putText(writer, identity.version);
  putText(writer, identity.build_id);
  // Layout 2 leaves out the folder fields.
  if (!folder.known) return;
  putText(writer, folder.name);
  putLittleEndian(writer, folder.identity.volume_serial, 8);
  putBytes(writer, folder.identity.file_id, sizeof folder.identity.file_id);
  putLittleEndian(writer, folder.failed_removals, 4);
  putLittleEndian(writer, folder.last_failed_removal, 8);
}

void addRecordedFile(BuildRecordWriter& writer, const WideUnit* name, uint64_t size, uint32_t stored_checksum) {
  putText(writer, name);
  putLittleEndian(writer, size, 8);
  putLittleEndian(writer, stored_checksum, 4);
}

// A zero unit where a name would begin ends the list, then marker 1 announces one state per file;
// flushing here puts the whole list out before any state is added.
void endRecordedFilesWithStates(BuildRecordWriter& writer) {
  putLittleEndian(writer, 0, 2);
  putLittleEndian(writer, 1, 2);
  // Keeps finishBuildRecord from writing a second end of list.
  writer.list_ended = true;
  flushWriter(writer);
}

void addRecordedState(BuildRecordWriter& writer, const RecordedFileState& state) {
  uint8_t bytes[kRecordedStateLength];
  encodeRecordedState(state, bytes);
  putBytes(writer, bytes, sizeof bytes);
}

bool finishBuildRecord(BuildRecordWriter& writer) {
  // Without states the list ends with a zero unit and marker 0.
  if (!writer.list_ended) {
    putLittleEndian(writer, 0, 2);
    putLittleEndian(writer, 0, 2);
  }
  // The trailer is the CRC of every byte before it; putting it also feeds the CRC, which nothing
  // reads afterwards.
  putLittleEndian(writer, writer.crc, 4);
  flushWriter(writer);
  return !writer.failed;
}

// Counters, CRC and buffer state are reset, so one reader can be reused for another record.
RecordStatus openBuildRecord(BuildRecordReader& reader, BuildRecordSource source, BuildRecordIdentity& identity) {
  reader.source = source;
  reader.length = 0;
  reader.at = 0;
  reader.crc = 0;
  reader.done = false;
  reader.consumed = 0;
  reader.files = 0;
  reader.has_states = false;
  reader.states_offset = 0;
  uint8_t signature[4];
  uint64_t layout = 0;
  // A wrong signature or a layout outside 1 to 3 is damaged, as is a source too short for either.
  if (!takeBytes(reader, signature, sizeof signature) || memcmp(signature, kBuildRecordSignature, 4) != 0 ||
      !takeLittleEndian(reader, 2, layout) || layout < kBuildRecordLayoutWithoutStates ||
      layout > kBuildRecordLayoutVersion)
    return RecordStatus::damaged;
  reader.layout = static_cast<uint16_t>(layout);
  // Product and version must not be empty; company and build id may be.
  if (!takeText(reader, identity.product, kRecordIdentityLimit) || identity.product[0] == 0 ||
      !takeText(reader, identity.company, kRecordIdentityLimit) ||
      !takeText(reader, identity.version, kRecordIdentityLimit) || identity.version[0] == 0 ||
      !takeText(reader, identity.build_id, kRecordBuildIdLimit))
    return RecordStatus::damaged;
  RecordedFolder& folder = identity.folder;
  // Cleared first, so layouts 1 and 2, which end below, report a folder that is not known, with an
  // empty name.
  folder.known = false;
  folder.name[0] = 0;
  folder.failed_removals = 0;
  folder.last_failed_removal = 0;
  if (layout < kBuildRecordLayoutVersion) return RecordStatus::ok;
  // The folder name must pass isRecordFolderName: not empty, no separator, not ending in a dot or
  // a space.
  if (!takeText(reader, folder.name, kRecordFolderNameLimit) ||
      !isRecordFolderName(folder.name, unitsOf(folder.name)) ||
      !takeLittleEndian(reader, 8, folder.identity.volume_serial) ||
      !takeBytes(reader, folder.identity.file_id, sizeof folder.identity.file_id))
    return RecordStatus::damaged;
  uint64_t failed = 0;
  if (!takeLittleEndian(reader, 4, failed) || !takeLittleEndian(reader, 8, folder.last_failed_removal))
    return RecordStatus::damaged;
  // Read as 4 bytes, so the cast loses nothing.
  folder.failed_removals = static_cast<uint32_t>(failed);
  folder.known = true;
  return RecordStatus::ok;
}

RecordStatus nextRecordedFile(BuildRecordReader& reader, EntryNameBuffer& name, uint64_t& size,
                              uint32_t& stored_checksum) {
  // The limit is one unit below the buffer's capacity so the terminator fits.
  if (!takeText(reader, name, kEntryNameCapacity - 1)) return RecordStatus::damaged;
  // An empty name is the end of the list; the record is sound only if the states and trailer that
  // follow check out and nothing comes after.
  if (name[0] == 0) return endsRecord(reader) ? RecordStatus::end : RecordStatus::damaged;
  uint64_t checksum = 0;
  if (!isSafeEntryName(name) || !takeLittleEndian(reader, 8, size) || !takeLittleEndian(reader, 4, checksum))
    return RecordStatus::damaged;
  stored_checksum = static_cast<uint32_t>(checksum);
  // This count fixes how many states passStates expects.
  ++reader.files;
  return RecordStatus::ok;
}

bool readsToItsEnd(BuildRecordReader& reader) {
  uint64_t files = 0;
  // Reads every file with no writer, only to learn whether the record ends sound.
  return copyRecordedFiles(reader, nullptr, files);
}

// copied is added to, not reset; the return is true only when the list reached a matching trailer,
// so files already added to a writer may come from a record then found damaged.
bool copyRecordedFiles(BuildRecordReader& reader, BuildRecordWriter* writer, uint64_t& copied) {
  for (;;) {
    EntryNameBuffer name;
    uint64_t size = 0;
    uint32_t stored_checksum = 0;
    const RecordStatus status = nextRecordedFile(reader, name, size, stored_checksum);
    if (status != RecordStatus::ok) return status == RecordStatus::end;
    if (writer != nullptr) addRecordedFile(*writer, name, size, stored_checksum);
    ++copied;
  }
}

void beginRecordedStates(RecordedStateReader& reader, BuildRecordSource source, uint8_t* buffer, size_t capacity,
                         uint64_t count) {
  // A buffer shorter than one state gets a count of 0, so every call to nextRecordedState returns
  // false.
  reader = {source, buffer, capacity, 0, 0, capacity < kRecordedStateLength ? 0 : count};
}

bool nextRecordedState(RecordedStateReader& reader, RecordedFileState& state) {
  if (reader.left == 0) return false;
  // With capacity 100, at 96 and length 100, the 4 bytes left move to the front and reads fill the
  // other 96 until at least 48 are there.
  if (reader.length - reader.at < kRecordedStateLength) {
    // What is left of a state moves to the front, and reads fill the rest until a state is whole.
    const size_t kept = reader.length - reader.at;
    memmove(reader.buffer, reader.buffer + reader.at, kept);
    reader.length = kept;
    reader.at = 0;
    while (reader.length < kRecordedStateLength) {
      const size_t got = reader.source.read(reader.source.context, reader.buffer + reader.length,
                                            reader.capacity - reader.length);
      if (got == 0) {
        // A source that ends early ends the states for good: later calls return false too.
        reader.left = 0;
        return false;
      }
      reader.length += got;
    }
  }
  uint8_t bytes[kRecordedStateLength];
  memcpy(bytes, reader.buffer + reader.at, sizeof bytes);
  reader.at += sizeof bytes;
  --reader.left;
  decodeRecordedState(bytes, state);
  return true;
}

bool folderOfRecordName(const WideUnit* file_name, WideUnit* folder, size_t capacity) {
  const size_t length = unitsOf(file_name);
  const size_t suffix = unitsOf(kBuildRecordSuffix);
  // The name must be longer than the suffix, and the folder part with its terminator must fit
  // within capacity.
  if (length <= suffix || length - suffix >= capacity) return false;
  for (size_t i = 0; i < suffix; ++i) {
    WideUnit unit = file_name[length - suffix + i];
    // The suffix is compared without regard to ASCII case, so "App.ONEFILE-BUILD" yields "App";
    // the folder part is copied unchanged.
    if (unit >= 'A' && unit <= 'Z') unit = static_cast<WideUnit>(unit - 'A' + 'a');
    if (unit != kBuildRecordSuffix[i]) return false;
  }
  if (!isRecordFolderName(file_name, length - suffix)) return false;
  memcpy(folder, file_name, (length - suffix) * sizeof(WideUnit));
  folder[length - suffix] = 0;
  return true;
}

namespace {

bool sameUnits(const WideUnit* a, const WideUnit* b) {
  // Equal only when both end together, so a text that is a prefix of the other differs.
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

bool sameRecordProduct(const BuildRecordIdentity& a, const BuildRecordIdentity& b) {
  return sameUnits(a.product, b.product) && sameUnits(a.company, b.company);
}

bool sameRecordIdentity(const BuildRecordIdentity& a, const BuildRecordIdentity& b) {
  return sameRecordProduct(a, b) && sameUnits(a.version, b.version) && sameUnits(a.build_id, b.build_id);
}

bool sameFolderIdentity(const FolderIdentity& a, const FolderIdentity& b) {
  return a.volume_serial == b.volume_serial && memcmp(a.file_id, b.file_id, sizeof a.file_id) == 0;
}

// Unit for unit: the name as the start that wrote the record had it, against the record's own file
// name. A record renamed or copied beside another folder names the folder it was written for.
bool recordNamesFolder(const BuildRecordIdentity& record, const WideUnit* folder_name, const FolderIdentity& opened) {
  // A record whose folder is not known, as from layout 1 or 2, never names a folder here.
  return record.folder.known && sameUnits(record.folder.name, folder_name) &&
         sameFolderIdentity(record.folder.identity, opened);
}
