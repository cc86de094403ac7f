#include "expression/file_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/posix_file.h"
#include "common/status.h"
#include "common/system_memory.h"
#include "expression/gzip.h"
#include "expression/text_buffer.h"

namespace {

// Reads exactly length bytes into bytes[0, length]. Every call asks for what remains plus one byte
// (capped at maxReadCall), so a file that grew since its length was taken is refused as well as
// one that shrank; a call that returns less than it asked for ends the reading.
bool readExactly(int fd, char *bytes, std::size_t length, std::size_t maxReadCall) {
  std::size_t done = 0;
  for (;;) {
    const std::size_t want = std::min(length - done + 1, maxReadCall);
    const ssize_t got = ::read(fd, bytes + done, want);
    if (got < 0)
      return false;
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) != want || done > length)
      return done == length;
  }
}

// A stream has no length to take: it is read until a read returns nothing, into a buffer that
// doubles as it fills. Room for one byte past maxLength shows whether the stream goes beyond it.
int readStream(int fd, FileContents &out, std::size_t maxReadCall, std::size_t maxLength) {
  const std::size_t ceiling = maxLength < SIZE_MAX - kPaddingBytes - 2 ? maxLength + 1 : maxLength;
  TextBuffer text;
  if (!text.reserve(std::min<std::size_t>(1 << 20, ceiling)))
    return ERR_OUT_OF_MEMORY;
  std::size_t length = 0;
  for (;;) {
    if (length == text.capacity()) {
      if (text.capacity() == ceiling) {
        out.problem = "the input is larger than the memory limit";
        return ERR_OUT_OF_MEMORY;
      }
      if (!text.reserve(std::min(text.capacity() * 2, ceiling)))
        return ERR_OUT_OF_MEMORY;
    }
    const ssize_t got =
        ::read(fd, text.at(length), std::min(text.capacity() - length, maxReadCall));
    if (got < 0)
      return ERR_FILE_READ;
    if (got == 0)
      break;
    length += static_cast<std::size_t>(got);
  }
  if (length > maxLength) {
    out.problem = "the input is larger than the memory limit";
    return ERR_OUT_OF_MEMORY;
  }
  text.finish(length, out);
  return STATUS_OK;
}

// A regular file (or a device that seeks) is read in exactly the length it has when opened.
int readSized(int fd, FileContents &out, std::size_t maxReadCall) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return ERR_FILE_READ;
  const auto length = static_cast<std::uint64_t>(end);
  if (length >= static_cast<std::uint64_t>(PTRDIFF_MAX) - 1 - kPaddingBytes)
    return ERR_OUT_OF_MEMORY;
  TextBuffer text;
  if (!text.reserve(length))
    return ERR_OUT_OF_MEMORY;
  if (!readExactly(fd, text.at(0), length, maxReadCall))
    return ERR_FILE_READ;
  text.finish(length, out);
  return STATUS_OK;
}

int readRaw(const char *path, FileContents &out, std::size_t maxReadCall, std::size_t maxLength) {
  // Standard input is read, never closed.
  const bool standardInput = std::strcmp(path, "-") == 0;
  const Descriptor opened = standardInput ? Descriptor() : openForReading(path);
  if (!standardInput && !opened.valid())
    return ERR_OPEN_INPUT;
  const int fd = standardInput ? STDIN_FILENO : opened.get();
  // A directory opens, but its "length" is meaningless and reading it fails.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (standardInput && errno == EBADF) // started with descriptor 0 closed
      out.problem = "standard input is closed";
    return ERR_FILE_READ;
  }
  if (standardInput || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return readStream(fd, out, maxReadCall, maxLength);
  return readSized(fd, out, maxReadCall);
}

} // namespace

std::size_t defaultMaxLength() {
  const std::optional<PhysicalMemory> memory = physicalMemory();
  if (!memory)
    return static_cast<std::size_t>(PTRDIFF_MAX) / 4;
  return memory->pages / 2 * memory->pageSize;
}

int loadFile(const char *path, FileContents &out, std::size_t maxReadCall, std::size_t maxLength) {
  maxReadCall = std::max<std::size_t>(maxReadCall, 1);
  FileContents raw;
  if (int status = readRaw(path, raw, maxReadCall, maxLength); status != STATUS_OK) {
    out.problem = raw.problem;
    return status;
  }
  if (isGzip(raw.bytes.get(), raw.length))
    return gunzip(raw.bytes.get(), raw.length, maxLength, out);
  out = std::move(raw);
  return STATUS_OK;
}
