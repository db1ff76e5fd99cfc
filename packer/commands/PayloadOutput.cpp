/*
 * Streams the payload into a partly written output while keeping its SHA-256 for the build id and
 * its PE checksum sum, and drives the compression that fills it. Bytes arrive through write,
 * either directly or through append for a finished job. reserve and fill let one head be written
 * after the data it describes: the head's hash waits until it is in place, and the later bytes are
 * then read back from the output. compressPayload either runs one frame on zstd's threads or runs
 * jobs on a pool, where a writer appends finished jobs in order and compresses directly written
 * jobs itself.
 */
#include "PayloadOutput.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "OrderedPool.h"
#include "PackError.h"
#include "ProgressLine.h"

namespace fs = std::filesystem;

namespace {

// The buffer size for reading bytes back for the hash and for copying spill files.
constexpr size_t kCopyPiece = 1 << 20;

// At most this many finished jobs per thread wait for their turn to be written: enough that a
// slow job (a large file) does not idle the others at once, few enough to bound memory.
constexpr size_t kJobsWaitingPerThread = 3;

std::string shown(const fs::path& path) { return "'" + displayPath(path) + "'"; }

// The error_code overload returns false on error, so a path that does not exist yet, such as a new
// output, counts as a different file instead of throwing.
bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

// The start is the output's length at construction, so this must be made after the head is
// written; fill adds it to payload offsets.
PayloadOutput::PayloadOutput(PartialOutput& output) : output_(output), start_(output.length()), copy_(kCopyPiece) {
  sha256Init(hash_);
}

void PayloadOutput::write(const char* data, size_t length) {
  output_.write(data, length);
  length_ += length;
  // While a room is open the bytes are summed apart and not hashed, since the hash must see the
  // head before them.
  if (room_open_) {
    after_room_.add(reinterpret_cast<const uint8_t*>(data), length);
    return;
  }
  sha256Update(hash_, data, length);
  sum_.add(reinterpret_cast<const uint8_t*>(data), length);
}

uint64_t PayloadOutput::reserve(size_t length) {
  // Only one room may be open at a time.
  if (room_open_) throw PackError("room for a head is already kept");
  // Zeros hold the room's place so later bytes land at their final offsets; the offset returned is
  // within the payload.
  const std::string zeros(length, '\0');
  output_.write(zeros.data(), zeros.size());
  room_open_ = true;
  room_ = length_;
  room_length_ = length;
  after_room_ = PeChecksumSum();
  length_ += length;
  return room_;
}

void PayloadOutput::fill(uint64_t place, const std::string& bytes) {
  // The head must go to the open room and fill it exactly, e.g. a 60-byte room takes only a
  // 60-byte head.
  if (!room_open_ || place != room_ || bytes.size() != room_length_) throw PackError("the head does not fit its room");
  output_.writeAt(start_ + place, bytes.data(), bytes.size());
  room_open_ = false;
  sha256Update(hash_, bytes.data(), bytes.size());
  sum_.add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The bytes summed apart after the room join the total after the head's own sum.
  sum_.addSum(after_room_);
  // Hashes everything after the room by reading it back in copy_-sized pieces; e.g. a 60-byte room
  // at 100 followed by 5000 bytes gives length_ 5160, read from 160 to 5160.
  for (uint64_t at = place + bytes.size(); at < length_;) {
    const size_t count = output_.readAt(start_ + at, copy_.data(), static_cast<size_t>(std::min<uint64_t>(copy_.size(), length_ - at)));
    if (count == 0) throw PackError("the output ended before what was written to it");
    sha256Update(hash_, copy_.data(), count);
    at += count;
  }
}

void PayloadOutput::append(JobOutput& piece) {
  // A job's result is refused while a room is open.
  if (room_open_) throw PackError("a head's room is still open");
  // Head, then bytes, then spill keeps the job's order, since a piece fills memory first and only
  // later writes go to the spill.
  write(piece.head.data(), piece.head.size());
  write(piece.bytes.data(), piece.bytes.size());
  if (!piece.spill) return;
  piece.spill->rewind();
  // The spill is rewound, read to its end, then dropped once copied.
  for (size_t count; (count = piece.spill->read(copy_.data(), copy_.size())) != 0;) write(copy_.data(), count);
  piece.spill.reset();
}

std::vector<PlannedFile> plannedFiles(const std::vector<AppFile>& files) {
  std::vector<PlannedFile> planned;
  planned.reserve(files.size());
  for (const AppFile& file : files) planned.push_back({file.name, file.size});
  return planned;
}

void requireOutputIsNoInput(const fs::path& output, const fs::path& input, const std::string& role) {
  if (sameFile(output, input)) throw PackError("the output " + shown(output) + " is the " + role + " itself; choose another name");
}

std::u16string outputName(const fs::path& output) {
  const std::optional<std::u16string> name = entryNameUnits(output.filename());
  if (!name || name->empty()) throw PackError("the output " + shown(output) + " has no file name that Windows can show");
  return *name;
}

void compressPayload(const PackRequest& request, const std::vector<AppFile>& files, const PayloadPlan& plan,
                     PayloadOutput& payload) {
  // A request of zero or fewer threads uses the hardware's count, and 1 when that count is
  // reported as 0.
  const int threads =
      request.threads > 0 ? request.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ProgressLine progress(request.progress, plan.data_bytes);
  std::atomic<uint64_t> bytes_read{0};
  std::atomic<bool> stop{false};
  JobInputs inputs;
  inputs.files = &files;
  // Spill files go beside the output, or in the current folder when the output has no folder part.
  inputs.spill_directory = request.output.has_parent_path() ? request.output.parent_path() : fs::path(".");
  inputs.before_read = request.before_read;
  inputs.stop = &stop;
  inputs.bytes_read = &bytes_read;
  // The single-frame layout has one job, compressed by one compressor running zstd's own workers.
  if (request.layout == PayloadLayout::singleFrame) {
    // One frame: zstd's own threads share it.
    inputs.on_piece = [&] { progress.update(bytes_read); };
    JobCompressor compressor(request.level, threads, request.layout, inputs);
    compressor.compressWhole(plan.jobs.front(), payload);
    return;
  }
  // One thread at a time compresses a large file's frame, on the one compressor with zstd's
  // threads: a second one would only add its memory.
  SharedCompressor shared(request.level, threads, request.layout);
  inputs.shared = &shared;
  BufferPool buffers;
  inputs.buffers = &buffers;
  std::vector<std::unique_ptr<JobCompressor>> compressors;
  compressors.reserve(static_cast<size_t>(threads));
  for (int thread = 0; thread < threads; ++thread) {
    compressors.push_back(std::make_unique<JobCompressor>(request.level, 0, request.layout, inputs));
  }
  // The writer's own, for the jobs it compresses straight into the output as their turn comes.
  JobInputs writer_inputs = inputs;
  writer_inputs.on_piece = [&] { progress.update(bytes_read); };
  JobCompressor writer(request.level, 0, request.layout, writer_inputs);
  // At most kJobsWaitingPerThread × threads finished jobs wait, e.g. 24 with 8 threads.
  runInOrder<JobOutput>(
      plan.jobs.size(), threads, kJobsWaitingPerThread * static_cast<size_t>(threads), stop,
      [&](size_t job, int thread) {
        // A directly written job gives an empty result on the pool thread; the writer compresses
        // it straight into the payload when its turn comes.
        return writtenDirectly(plan.jobs[job]) ? JobOutput() : compressors[thread]->compress(plan.jobs[job]);
      },
      [&](size_t job, JobOutput& piece) {
        if (writtenDirectly(plan.jobs[job])) {
          writer.compressInto(plan.jobs[job], payload);
        } else {
          payload.append(piece);
          // Emptied buffers go back to the pool so that a later job's take reuses their capacity.
          buffers.giveBack(std::move(piece.head));
          buffers.giveBack(std::move(piece.bytes));
        }
        progress.update(bytes_read);
      });
}
