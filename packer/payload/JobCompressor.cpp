/*
 * Compresses the payload's jobs with zstd, one JobCompressor per thread, each with its own
 * context. A frame larger than kSingleThreadFrameLimit borrows the SharedCompressor's multi-worker
 * context under its mutex, from beginDataFrame to endDataFrame. Each job kind lays out index and
 * data frames differently and records a CRC-32 of each file. Where a record precedes its data, the
 * file is read twice and a change between the reads fails. Results go to a JobOutput that spills
 * to a scratch file past kPieceMemoryLimit, or, for compressInto, straight to a DirectSink with
 * room kept for the index.
 */
#include "JobCompressor.h"

#include <zstd.h>

#include <algorithm>

#include "AppFileReader.h"
#include "Crc32.h"
#include "PackError.h"

namespace {

// Files are read and fed in pieces of this size, as PayloadWriter's callers always fed them.
constexpr size_t kReadPiece = 1 << 20;

// Turns a zstd error code into a PackError naming the step.
void check(size_t result, const char* what) {
  if (ZSTD_isError(result)) throw PackError(std::string("compression failed (") + what + "): " + ZSTD_getErrorName(result));
}

ZSTD_CCtx* cctx(void* context) { return static_cast<ZSTD_CCtx*>(context); }

// Memory first; past the limit the rest goes to a spill file.
class PieceSink final : public ByteSink {
 public:
  // Reserves the smaller of zstd's worst-case size for the content and the memory limit, so small
  // jobs do not regrow and large ones stop at the limit.
  PieceSink(JobOutput& output, const std::filesystem::path& directory, uint64_t content)
      : output_(output), directory_(directory) {
    output_.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(ZSTD_compressBound(content), kPieceMemoryLimit)));
  }
  void write(const char* data, size_t length) override {
    // The write that would pass the limit, and every write after it, goes to the spill; bytes
    // already in memory stay there and are written first by append.
    if (!output_.spill && output_.bytes.size() + length > kPieceMemoryLimit) {
      output_.spill = std::make_unique<SpillFile>(directory_);
    }
    if (output_.spill) {
      output_.spill->write(data, length);
    } else {
      output_.bytes.append(data, length);
    }
  }

 private:
  JobOutput& output_;
  // Held by reference, so the directory must outlive the sink.
  const std::filesystem::path& directory_;
};

}  // namespace

void JobCompressor::ContextDeleter::operator()(void* context) const { ZSTD_freeCCtx(cctx(context)); }

JobCompressor::JobCompressor(int level, int workers, PayloadLayout layout, JobInputs inputs)
    : context_(ZSTD_createCCtx()),
      layout_(layout),
      inputs_(std::move(inputs)),
      piece_(kReadPiece),
      chunk_(1 << 16),
      workers_(workers) {
  if (!context_) throw PackError("cannot create the compressor");
  configureCompressor(cctx(context_.get()), level, workers, layout);
  // The own context starts as the current one; only beginDataFrame switches it.
  current_ = cctx(context_.get());
}

SharedCompressor::SharedCompressor(int level, int workers, PayloadLayout layout)
    : level_(level), workers_(workers), layout_(layout) {}

SharedCompressor::~SharedCompressor() { ZSTD_freeCCtx(context_); }

// Made on first use, so a pack whose frames all stay small never creates it.
ZSTD_CCtx* SharedCompressor::context() {
  if (context_ == nullptr) {
    context_ = ZSTD_createCCtx();
    if (context_ == nullptr) throw PackError("cannot create the compressor");
    configureCompressor(context_, level_, workers_, layout_);
  }
  return context_;
}

void JobCompressor::beginDataFrame(uint64_t size, std::unique_lock<std::mutex>& lock) {
  int workers = workers_;
  // The shared lock is taken only with a shared compressor present and a frame above the limit;
  // the caller's lock stays held until endDataFrame lets it go.
  if (inputs_.shared != nullptr && size > kSingleThreadFrameLimit) {
    lock = std::unique_lock<std::mutex>(inputs_.shared->mutex());
    current_ = inputs_.shared->context();
    workers = inputs_.shared->workers();
  }
  beginFrame(current_, size, workers);
}

void JobCompressor::endDataFrame(ByteSink& out, std::unique_lock<std::mutex>& lock) {
  stream(nullptr, 0, ZSTD_e_end, out);
  // Switches back to the own context before unlocking, so the next frame starts on it.
  current_ = cctx(context_.get());
  if (lock.owns_lock()) lock.unlock();
}

JobCompressor::~JobCompressor() = default;

void JobCompressor::checkStop() const {
  if (inputs_.stop != nullptr && inputs_.stop->load()) throw PackError("stopped");
}

// Loops until zstd has taken all input, or, with ZSTD_e_end, until nothing is left to flush; each
// round passes on whatever it made, possibly nothing, through a 64 KiB chunk.
void JobCompressor::stream(const void* data, size_t length, int directive, ByteSink& out) {
  ZSTD_inBuffer input = {data, length, 0};
  const auto end_op = static_cast<ZSTD_EndDirective>(directive);
  for (;;) {
    ZSTD_outBuffer output = {chunk_.data(), chunk_.size(), 0};
    const size_t remaining = ZSTD_compressStream2(current_, &output, &input, end_op);
    check(remaining, "stream");
    out.write(chunk_.data(), output.pos);
    const bool done = end_op == ZSTD_e_end ? remaining == 0 : input.pos == input.size;
    if (done) break;
  }
}

void JobCompressor::frame(const std::string& content, std::string& out) {
  compressWholeFrame(current_, content.data(), content.size(), workers_, frame_, out);
}

// A pass for the checksum alone that counts no progress, so each byte is counted once, on the
// compressing pass.
uint32_t JobCompressor::checksumOf(AppFileReader& reader) {
  uint32_t crc = 0;
  for (size_t count; (count = reader.read(piece_.data(), piece_.size())) != 0;) {
    crc = crc32Update(crc, piece_.data(), count);
    checkStop();
  }
  return crc;
}

// Each piece is checksummed and compressed as it is read, then counted and reported; a stop
// request is checked after every piece.
uint32_t JobCompressor::feedFile(AppFileReader& reader, ByteSink& out) {
  uint32_t crc = 0;
  for (size_t count; (count = reader.read(piece_.data(), piece_.size())) != 0;) {
    crc = crc32Update(crc, piece_.data(), count);
    stream(piece_.data(), count, ZSTD_e_continue, out);
    if (inputs_.bytes_read != nullptr) *inputs_.bytes_read += count;
    if (inputs_.on_piece) inputs_.on_piece();
    checkStop();
  }
  return crc;
}

// Pool buffers keep their earlier capacity; the single-frame job is refused here because
// compressWhole handles it.
JobOutput JobCompressor::compress(const PayloadJob& job) {
  JobOutput output;
  if (inputs_.buffers != nullptr) {
    output.head = inputs_.buffers->take();
    output.bytes = inputs_.buffers->take();
  }
  switch (job.kind) {
    case JobKind::group: group(job, output); break;
    case JobKind::ownGroup: ownGroup(job, output); break;
    case JobKind::perFile: perFile(job, output); break;
    case JobKind::end: end(output); break;
    case JobKind::whole: throw PackError("the single layout's frame is not a job for a thread");
  }
  return output;
}

// Small files read once each: the index that records their checksums follows their data in the
// work, though it precedes it in the payload.
void JobCompressor::group(const PayloadJob& job, JobOutput& output) {
  std::string index;
  // Grown once to the largest group and never cleared, so no byte of it is written twice.
  if (group_data_.size() < job.data_bytes) group_data_.resize(static_cast<size_t>(job.data_bytes));
  size_t length = 0;
  // Each file takes its own span of group_data_; e.g. sizes 10, 0 and 20 start at 0, 10 and 10, 30
  // bytes in all.
  for (size_t i = job.first; i < job.first + job.count; ++i) {
    const AppFile& file = (*inputs_.files)[i];
    if (inputs_.before_read) inputs_.before_read(file);
    AppFileReader reader(file);
    const size_t start = length;
    size_t filled = 0;
    // Reads until the listed size or until the reader returns nothing.
    while (filled < file.size) {
      const size_t count = reader.read(&group_data_[start + filled], file.size - filled);
      if (count == 0) break;
      filled += count;
    }
    char probe;
    reader.read(&probe, 1);  // a byte more than listed is a changed file
    reader.finish();
    length += file.size;
    // The record's checksum covers the span just read.
    index += recordHeader(file.name, file.size, storedChecksum(crc32Update(0, &group_data_[start], file.size)));
    if (inputs_.bytes_read != nullptr) *inputs_.bytes_read += file.size;
    checkStop();
  }
  // A group of only empty files gets no data frame, only the index.
  if (length != 0) compressWholeFrame(current_, group_data_.data(), length, workers_, frame_, output.bytes);
  // The index goes to head and the data to bytes, so append writes the index first, though it was
  // made last.
  indexFrame(index, output.length(), output);
}

void JobCompressor::indexFrame(const std::string& records, uint64_t data_length, JobOutput& output) {
  frame(groupIndexContent(records, data_length), output.head);
}

void JobCompressor::ownGroup(const PayloadJob& job, JobOutput& output) {
  const AppFile& file = (*inputs_.files)[job.first];
  if (inputs_.before_read) inputs_.before_read(file);
  AppFileReader reader(file);
  PieceSink data_sink(output, inputs_.spill_directory, file.size);
  std::unique_lock<std::mutex> shared;
  beginDataFrame(file.size, shared);
  const uint32_t crc = feedFile(reader, data_sink);
  endDataFrame(data_sink, shared);
  reader.finish();
  // The index records the compressed length of the data frame it precedes.
  indexFrame(recordHeader(file.name, file.size, storedChecksum(crc)), output.length(), output);
}

void JobCompressor::compressInto(const PayloadJob& job, DirectSink& out) {
  if (!writtenDirectly(job)) throw PackError("only a file of several of zstd's jobs is written directly");
  const AppFile& file = (*inputs_.files)[job.first];
  if (inputs_.before_read) inputs_.before_read(file);
  AppFileReader reader(file);
  // Sized from a record with the same name and size but a zero checksum and length; fill refuses
  // the real head if its size differs.
  const size_t index_length = storedFrameLength(groupIndexContent(recordHeader(file.name, file.size, 0), 0).size());
  const uint64_t place = out.reserve(index_length);
  std::unique_lock<std::mutex> shared;
  beginDataFrame(file.size, shared);
  const uint32_t crc = feedFile(reader, out);
  endDataFrame(out, shared);
  reader.finish();
  const std::string records = recordHeader(file.name, file.size, storedChecksum(crc));
  // The data length is everything written since the room, less the room; e.g. a 60-byte room with
  // writtenSince 5060 gives 5000.
  out.fill(place, storedFrame(groupIndexContent(records, out.writtenSince(place) - index_length)));
}

// The record precedes the data in a frame of its own: the file is read twice, once for the
// checksum the record stores and once to compress, and the two must agree.
void JobCompressor::perFile(const PayloadJob& job, JobOutput& output) {
  const AppFile& file = (*inputs_.files)[job.first];
  if (inputs_.before_read) inputs_.before_read(file);
  AppFileReader reader(file);
  const uint32_t crc = checksumOf(reader);
  reader.rewind();
  PieceSink out(output, inputs_.spill_directory, file.size);
  std::string record_frame;
  frame(recordHeader(file.name, file.size, storedChecksum(crc)), record_frame);
  out.write(record_frame.data(), record_frame.size());
  // An empty file gets its record frame and no data frame.
  if (file.size == 0) {
    reader.finish();
    return;
  }
  std::unique_lock<std::mutex> shared;
  beginDataFrame(file.size, shared);
  const uint32_t fed_crc = feedFile(reader, out);
  endDataFrame(out, shared);
  reader.finish();
  // The compressed bytes are already out when the second read disagrees, so the change is reported
  // through failChanged.
  if (fed_crc != crc) reader.failChanged();
}

void JobCompressor::end(JobOutput& output) {
  if (layout_ == PayloadLayout::grouped) {
    frame(std::string(4, '\0'), output.bytes);  // an empty index ends the list
    return;
  }
  // Other layouts end with a frame holding the two-byte end marker, its size given to beginFrame
  // first.
  PieceSink out(output, inputs_.spill_directory, 0);
  const std::string end_marker(2, '\0');
  beginFrame(current_, end_marker.size(), workers_);
  stream(end_marker.data(), end_marker.size(), ZSTD_e_continue, out);
  stream(nullptr, 0, ZSTD_e_end, out);
}

// Puts all files of the job into one frame: each file's header, then its data, then the end marker
// before the frame closes. Each file is read twice, once for the checksum its header stores.
void JobCompressor::compressWhole(const PayloadJob& job, ByteSink& out) {
  for (size_t i = job.first; i < job.first + job.count; ++i) {
    const AppFile& file = (*inputs_.files)[i];
    if (inputs_.before_read) inputs_.before_read(file);
    AppFileReader reader(file);
    const uint32_t crc = checksumOf(reader);
    reader.rewind();
    const std::string header = recordHeader(file.name, file.size, storedChecksum(crc));
    stream(header.data(), header.size(), ZSTD_e_continue, out);
    const uint32_t fed_crc = feedFile(reader, out);
    reader.finish();
    if (fed_crc != crc) reader.failChanged();
  }
  const std::string end_marker(2, '\0');
  stream(end_marker.data(), end_marker.size(), ZSTD_e_continue, out);
  stream(nullptr, 0, ZSTD_e_end, out);
}
