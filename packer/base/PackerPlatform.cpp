/*
 * Puts every operating-system call the packer makes behind one set of functions, built either for
 * Windows (wide paths, Win32 handles and CRT descriptors) or for POSIX. Every failure goes through
 * failWith, so each PackError reads as an action, the display path and the strerror text.
 * PartialOutput creates a uniquely named temporary beside the target and records its path in a
 * static buffer read by onInterrupt; commit renames it over the target and clears the flag, and
 * the destructor deletes it otherwise. SpillFile makes scratch files through openSpill with the
 * same retry-on-collision loop. The signal path is only used after installInterruptCleanup has
 * run.
 */
#include "PackerPlatform.h"

#include <errno.h>
#include <string.h>

#include <random>

#include "PackError.h"
#include "TextEncoding.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>

namespace fs = std::filesystem;

namespace {

// Windows callers first turn their GetLastError code into an errno value, so both builds produce
// messages of the same form.
std::string systemReason(int error) { return strerror(error); }

// For example ("cannot read", "in.bin", ENOENT) gives "cannot read in.bin: " followed by
// strerror's text for ENOENT.
[[noreturn]] void failWith(const std::string& what, const fs::path& path, int error) {
  throw PackError(what + " " + displayPath(path) + ": " + systemReason(error));
}

#if defined(_WIN32)
// Copies unit by unit; wchar_t is 16 bits on Windows, so UTF-16 units, lone surrogates included,
// pass through unchanged in both directions.
std::u16string unitsOf(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring wideOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
#endif

}  // namespace

#if defined(_WIN32)

std::string displayPath(const fs::path& path) { return printableUtf8(unitsOf(path.native())); }

// Returns the units only when they also convert to UTF-8, so a name holding a lone surrogate
// yields nullopt.
std::optional<std::u16string> entryNameUnits(const fs::path& name) {
  const std::u16string units = unitsOf(name.native());
  if (!utf8FromUtf16(units)) return std::nullopt;
  return units;
}

// On Windows every component can be used as it stands, so this build always returns a path.
std::optional<fs::path> pathOfComponents(const fs::path& directory, const std::vector<std::u16string>& components) {
  fs::path path = directory;
  for (const std::u16string& component : components) path /= wideOf(component);
  return path;
}

std::optional<std::string> argumentUtf8(const fs::path& argument) { return utf8FromUtf16(unitsOf(argument.native())); }

std::optional<fs::path> currentExecutablePath() {
  // 32768 wide characters covers the longest extended-length path; a result that fills the whole
  // buffer means the name was cut short, and it is treated as failure.
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  buffer.resize(length);
  return fs::path(buffer);
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

void prepareConsoleOutput() { SetConsoleOutputCP(CP_UTF8); }

namespace {

FILE* openFile(const fs::path& path, const wchar_t* mode) { return _wfopen(path.c_str(), mode); }

// Creates the file only if it does not exist yet. Shared for deletion, so that the interrupt
// handler can remove it while it is still open (it goes when the process ends).
// The file is open for deletion from the start (below), so no signal can leave it behind.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld() = default;
  ~CleanupSignalsHeld() {}  // NOLINT(modernize-use-equals-default): a user-provided destructor marks the object as used
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;
};

FILE* createNewFile(const fs::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Only three Win32 errors keep their meaning; every other failure is reported as ENOENT.
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : error == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return nullptr;
  }
  // Ownership moves from the handle to the descriptor, then to the FILE, so each failure branch
  // closes only the object it still owns.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(descriptor, "w+b");
  if (file == nullptr) _close(descriptor);
  return file;
}

bool renameOver(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

void* mapWholeFile(const fs::path& path, size_t& size) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) failWith("cannot read", path, GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT);
  LARGE_INTEGER length;
  void* address = nullptr;
  HANDLE mapping = nullptr;
  const bool sized = GetFileSizeEx(file, &length) != 0;
  // A file of zero bytes gets no mapping, and the result is nullptr with size 0, which unmapFile
  // accepts.
  size = sized ? static_cast<size_t>(length.QuadPart) : 0;
  if (sized && size != 0) mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping != nullptr) address = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (mapping != nullptr) CloseHandle(mapping);  // the view keeps it
  CloseHandle(file);
  // Fails when the size is unknown, or when a non-empty file could not be mapped or viewed.
  if (!sized || (size != 0 && address == nullptr)) failWith("cannot read", path, EIO);
  return address;
}

void unmapFile(void* address, size_t) {
  if (address != nullptr) UnmapViewOfFile(address);
}

bool seekFile(FILE* file, uint64_t offset) { return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0; }

// "D": deleted when closed, also when the process is ended.
FILE* openSpill(const fs::path& path) {
  // _O_EXCL makes a name collision fail with EEXIST, the one error SpillFile's loop retries on.
  const int descriptor = _wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                                _S_IREAD | _S_IWRITE);
  if (descriptor < 0) return nullptr;
  FILE* file = _fdopen(descriptor, "w+b");
  if (file == nullptr) _close(descriptor);
  return file;
}

// The path the interrupt handler removes; the CRT runs the handler on a thread of its own. The file
// is open for deletion (createNewFile), so Windows removes it once the process has ended.
wchar_t interrupt_path[32768];
volatile std::sig_atomic_t interrupt_path_set = 0;

void rememberForInterrupt(const fs::path& path) {
  const std::wstring& text = path.native();
  // A path that does not fit with its terminator is not recorded, and the handler then removes
  // nothing.
  if (text.size() >= sizeof interrupt_path / sizeof interrupt_path[0]) return;
  // The flag is cleared before the copy and set again only once the terminator is in place, so a
  // handler that runs mid-copy never reads a half-written path.
  interrupt_path_set = 0;
  std::copy(text.begin(), text.end(), interrupt_path);
  interrupt_path[text.size()] = L'\0';
  interrupt_path_set = 1;
}

void removeInterruptPath() {
  // Touches only the static buffer and the flag and allocates nothing, since it runs inside a
  // signal handler.
  if (interrupt_path_set) _wunlink(interrupt_path);
}

}  // namespace

// Makes mode strings and name fragments wide literals on Windows, as _wfopen and wide native paths
// need.
#define ONEFILE_MODE(text) L##text

#else

std::string displayPath(const fs::path& path) { return printableUtf8(path.native()); }

// Reads the entry's bytes as UTF-8; bytes that are not well-formed UTF-8 give nullopt.
std::optional<std::u16string> entryNameUnits(const fs::path& name) { return utf16FromUtf8(name.native()); }

// Fails when a component's units, for example a lone surrogate, have no UTF-8 form.
std::optional<fs::path> pathOfComponents(const fs::path& directory, const std::vector<std::u16string>& components) {
  fs::path path = directory;
  for (const std::u16string& component : components) {
    const std::optional<std::string> bytes = utf8FromUtf16(component);
    if (!bytes) return std::nullopt;
    path /= *bytes;
  }
  return path;
}

std::optional<std::string> argumentUtf8(const fs::path& argument) {
  // The conversion only checks that the bytes are well-formed UTF-8; the bytes are returned
  // unchanged.
  if (!utf16FromUtf8(argument.native())) return std::nullopt;
  return argument.native();
}

std::optional<fs::path> currentExecutablePath() {
  std::error_code error;
  // Relies on the Linux /proc link and fails where /proc is not mounted.
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

bool standardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

void prepareConsoleOutput() {}

namespace {

FILE* openFile(const fs::path& path, const char* mode) { return fopen(path.c_str(), mode); }

// Holds back the signals whose handler removes the partial output while it is created and named
// to the handler: one that came between the two would end the tool and leave the file. The tool
// has no other thread yet then, so the calling thread's mask is the process's.
class CleanupSignalsHeld {
 public:
  // Saves the previous mask in before_ so the destructor restores exactly that; a signal held
  // meanwhile is delivered after the path is recorded.
  CleanupSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

FILE* createNewFile(const fs::path& path) {
  // Executable like a linker's output, within the user's umask.
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
  if (descriptor < 0) return nullptr;
  FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) ::close(descriptor);
  return file;
}

bool renameOver(const fs::path& from, const fs::path& to) { return rename(from.c_str(), to.c_str()) == 0; }

void* mapWholeFile(const fs::path& path, size_t& size) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) failWith("cannot read", path, errno);
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    failWith("cannot read", path, error);
  }
  // The size is taken from fstat at open time, and a zero-byte file is not mapped, leaving address
  // nullptr.
  size = static_cast<size_t>(status.st_size);
  void* address = nullptr;
  if (size != 0) {
    // The mapping keeps the file referenced, so the descriptor can be closed right after mmap.
    address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (address == MAP_FAILED) {
      const int error = errno;
      ::close(descriptor);
      failWith("cannot read", path, error);
    }
    madvise(address, size, MADV_SEQUENTIAL);
  }
  ::close(descriptor);
  return address;
}

void unmapFile(void* address, size_t size) {
  if (address != nullptr) munmap(address, size);
}

bool seekFile(FILE* file, uint64_t offset) { return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0; }

// Unlinked at once: the data lives while the descriptor does, and no end of the process leaves it.
FILE* openSpill(const fs::path& path) {
  // Mode 0600 limits the scratch data to the owner during the short time before the unlink below.
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) return nullptr;
  unlink(path.c_str());
  FILE* file = fdopen(descriptor, "w+b");
  if (file == nullptr) ::close(descriptor);
  return file;
}

char interrupt_path[4096];
volatile std::sig_atomic_t interrupt_path_set = 0;

void rememberForInterrupt(const fs::path& path) {
  const std::string& text = path.native();
  if (text.size() >= sizeof interrupt_path) return;
  interrupt_path_set = 0;
  std::copy(text.begin(), text.end(), interrupt_path);
  interrupt_path[text.size()] = '\0';
  interrupt_path_set = 1;
}

void removeInterruptPath() {
  if (interrupt_path_set) unlink(interrupt_path);
}

}  // namespace

#define ONEFILE_MODE(text) text

#endif

// Opens in binary mode; on failure errno still holds fopen's reason when failWith reads it.
InputFile::InputFile(const fs::path& path) : path_(path), file_(openFile(path, ONEFILE_MODE("rb"))) {
  if (file_ == nullptr) failWith("cannot read", path, errno);
}

InputFile::~InputFile() { fclose(file_); }

size_t InputFile::read(void* buffer, size_t capacity) {
  const size_t count = fread(buffer, 1, capacity, file_);
  // A short count without an error flag means end of file and is returned as it is.
  if (count < capacity && ferror(file_)) failWith("cannot read", path_, errno);
  return count;
}

void InputFile::rewind() {
  if (fseek(file_, 0, SEEK_SET) != 0) failWith("cannot read", path_, errno);
}

OutputFile::OutputFile(const fs::path& path) : path_(path), file_(openFile(path, ONEFILE_MODE("wb"))) {
  if (file_ == nullptr) failWith("cannot write", path, errno);
}

// file_ is null after close(), so the file is never closed twice.
OutputFile::~OutputFile() {
  if (file_ != nullptr) fclose(file_);
}

void OutputFile::write(const void* data, size_t length) {
  if (length != 0 && fwrite(data, 1, length, file_) != length) failWith("cannot write", path_, errno);
}

void OutputFile::close() {
  // file_ is cleared before fclose, so the destructor will not close it again even when fclose
  // fails and throws.
  FILE* file = file_;
  file_ = nullptr;
  if (fclose(file) != 0) failWith("cannot write", path_, errno);
}

std::vector<uint8_t> readWholeFile(const fs::path& path) {
  InputFile file(path);
  // Read into room for the size the file has now: a buffer grown piece by piece would copy a
  // large program several times over and map fresh memory at each step. The loop still takes a
  // file that grew meanwhile, and ends where one that shrank does.
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  // When the size cannot be read the vector starts empty, and the chunk loop below reads the whole
  // file. A 10 MB file needs one allocation; if it has grown by 100 bytes since, the chunk loop
  // appends them.
  std::vector<uint8_t> bytes(error ? 0 : static_cast<size_t>(size));
  size_t length = 0;
  while (length < bytes.size()) {
    const size_t count = file.read(bytes.data() + length, bytes.size() - length);
    if (count == 0) break;
    length += count;
  }
  bytes.resize(length);
  uint8_t chunk[1 << 16];
  // A 64 KiB buffer on the stack for whatever lies past the size first seen.
  for (size_t count; (count = file.read(chunk, sizeof chunk)) != 0;) bytes.insert(bytes.end(), chunk, chunk + count);
  return bytes;
}

namespace {

// Removes the partial output, then restores the default action and raises the signal again, so the
// process still ends with that signal's usual status.
void onInterrupt(int signal_number) {
  removeInterruptPath();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

SpillFile::SpillFile(const fs::path& directory) : directory_(directory), file_(nullptr) {
  std::random_device random;
  for (int attempt = 0; file_ == nullptr; ++attempt) {
    // Names such as ".onefile-spill-42", with a number below 1000000.
    const fs::path path = directory / fs::path(ONEFILE_MODE(".onefile-spill-") + fs::path(std::to_string(random() % 1000000)).native());
    errno = 0;
    file_ = openSpill(path);
    // Retries only on a name collision, for at most 101 attempts (0 to 100), then throws with the
    // last errno.
    if (file_ == nullptr && (errno != EEXIST || attempt == 100)) failWith("cannot create a scratch file in", directory, errno);
  }
}

SpillFile::~SpillFile() { fclose(file_); }

void SpillFile::write(const void* data, size_t length) {
  if (length != 0 && fwrite(data, 1, length, file_) != length) failWith("cannot write a scratch file in", directory_, errno);
  length_ += length;
}

void SpillFile::rewind() {
  // The flush pushes buffered data to the file before seeking to 0, so read sees all of it.
  if (fflush(file_) != 0 || !seekFile(file_, 0)) failWith("cannot write a scratch file in", directory_, errno);
}

size_t SpillFile::read(void* buffer, size_t capacity) {
  const size_t count = fread(buffer, 1, capacity, file_);
  if (count < capacity && ferror(file_)) failWith("cannot read a scratch file in", directory_, errno);
  return count;
}

PartialOutput::PartialOutput(const fs::path& target) : target_(target), file_(nullptr) {
  // The temporary is placed in the target's own directory, because rename cannot move a file to
  // another filesystem; a bare name such as "out" uses ".".
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  // cppcheck-suppress unusedVariable ; it holds the signals back while it lives
  const CleanupSignalsHeld held;
  for (int attempt = 0; file_ == nullptr; ++attempt) {
    // For target "dir/app" this gives names such as "dir/app.partial-123456".
    temporary_ = directory / (target.filename().native() + ONEFILE_MODE(".partial-") +
                              fs::path(std::to_string(random() % 1000000)).native());
    errno = 0;
    file_ = createNewFile(temporary_);
    if (file_ == nullptr && (errno != EEXIST || attempt == 100)) failWith("cannot create", temporary_, errno);
  }
  // From here on a SIGINT, SIGTERM or SIGHUP removes the temporary.
  rememberForInterrupt(temporary_);
}

PartialOutput::~PartialOutput() {
  // After commit the temporary has become the target, so nothing may be removed.
  if (committed_) return;
  if (file_ != nullptr) fclose(file_);
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  // Cleared so that a later signal cannot remove a file that has since taken the same name.
  interrupt_path_set = 0;
}

void PartialOutput::write(const void* data, size_t length) {
  // After writeAt or readAt has moved the position, the file is flushed and sought back to
  // length_. For example, 100 bytes written and then writeAt(0, data, 8) leave the position at 8,
  // and the next write goes back to 100.
  if (!at_end_ && (fflush(file_) != 0 || !seekFile(file_, length_))) failWith("cannot write", target_, errno);
  at_end_ = true;
  if (length != 0 && fwrite(data, 1, length, file_) != length) failWith("cannot write", target_, errno);
  length_ += length;
}

void PartialOutput::writeAt(uint64_t offset, const void* data, size_t length) {
  // The test avoids overflow by comparing with length_ - offset: offset 90 with length 20 against
  // length_ 100 gives 20 > 10, which is rejected with EINVAL.
  if (offset > length_ || length > length_ - offset) failWith("cannot write", target_, EINVAL);
  // The position ends at offset + length, no longer at the end, so the next write must seek.
  at_end_ = false;
  if (fflush(file_) != 0 || !seekFile(file_, offset)) failWith("cannot write", target_, errno);
  if (length != 0 && fwrite(data, 1, length, file_) != length) failWith("cannot write", target_, errno);
}

size_t PartialOutput::readAt(uint64_t offset, void* buffer, size_t capacity) {
  at_end_ = false;
  // Between a write and a read, C asks for a flush or a seek; both, as the place changes anyway.
  if (fflush(file_) != 0 || !seekFile(file_, offset)) failWith("cannot read back", target_, errno);
  const size_t count = fread(buffer, 1, capacity, file_);
  if (count < capacity && ferror(file_)) failWith("cannot read back", target_, errno);
  return count;
}

void PartialOutput::makeExecutable() {
#if !defined(_WIN32)
  // Changes the mode on the open descriptor, so the renamed target already has it.
  if (fchmod(fileno(file_), 0755) != 0) failWith("cannot write", target_, errno);
#endif
}

void PartialOutput::commit() {
  FILE* file = file_;
  file_ = nullptr;
  if (fclose(file) != 0) failWith("cannot write", target_, errno);
  // rename replaces the target in one step; when it fails, committed_ is still false, so the
  // destructor deletes the temporary.
  if (!renameOver(temporary_, target_)) failWith("cannot write", target_, errno);
  interrupt_path_set = 0;
  committed_ = true;
}

#if defined(_WIN32)

bool ownerMayExecute(const fs::file_status&) { return false; }

void setExecutable(const fs::path&, bool) {}

#else

bool ownerMayExecute(const fs::file_status& status) {
  return (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

void setExecutable(const fs::path& path, bool executable) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) failWith("cannot read", path, errno);
  // Each read bit shifted right by two becomes the matching execute bit: mode 0644 gives readable
  // 0444, then 0111, and the result is 0755. With executable false, 0755 becomes 0644. The 07666
  // mask keeps the setuid, setgid and sticky bits.
  const mode_t readable = status.st_mode & 0444;
  const mode_t mode = (status.st_mode & 07666) | (executable ? readable >> 2 : 0);
  // chmod is called only when the mode actually changes.
  if (mode != (status.st_mode & 07777) && chmod(path.c_str(), mode) != 0) failWith("cannot write", path, errno);
}

#endif

void installInterruptCleanup() {
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
#if !defined(_WIN32)
  std::signal(SIGHUP, onInterrupt);
  // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
  // process.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// mapWholeFile fills size_ through its reference argument and throws on failure, so a MappedFile
// always holds a valid view or, for an empty file, nullptr.
MappedFile::MappedFile(const fs::path& path) { address_ = mapWholeFile(path, size_); }

MappedFile::~MappedFile() { unmapFile(address_, size_); }
