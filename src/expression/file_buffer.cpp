#include "expression/file_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/huge_pages.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "expression/gzip.h"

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

// Ends the text with the line break and zero padding the reader relies on, and hands it over.
int handOver(std::unique_ptr<char[], FreeDeleter> bytes, std::size_t length, FileContents &out) {
  bytes[length] = '\n';
  std::memset(bytes.get() + length + 1, 0, kPaddingBytes);
  out.bytes = std::move(bytes);
  out.length = length;
  return STATUS_OK;
}

// A stream has no length to take: it is read until a read returns nothing, into a buffer that
// doubles as it fills. Room for one byte past maxLength shows whether the stream goes beyond it.
int readStream(int fd, FileContents &out, std::size_t maxReadCall, std::size_t maxLength) {
  const std::size_t ceiling = maxLength < SIZE_MAX - kPaddingBytes - 2 ? maxLength + 1 : maxLength;
  std::size_t capacity = std::min<std::size_t>(1 << 20, ceiling), length = 0;
  std::unique_ptr<char[], FreeDeleter> bytes;
  for (;;) {
    if (!bytes || length == capacity) {
      if (bytes && capacity == ceiling) {
        out.problem = "the input is larger than the memory limit";
        return ERR_OUT_OF_MEMORY;
      }
      if (bytes)
        capacity = std::min(capacity * 2, ceiling);
      void *grown = std::realloc(bytes.get(), capacity + 1 + kPaddingBytes);
      if (grown == nullptr)
        return ERR_OUT_OF_MEMORY;
      adviseHugePages(grown, capacity);
      bytes.release();
      bytes.reset(static_cast<char *>(grown));
    }
    const ssize_t got = ::read(fd, bytes.get() + length, std::min(capacity - length, maxReadCall));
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
  return handOver(std::move(bytes), length, out);
}

// A regular file (or a device that seeks) is read in exactly the length it has when opened.
int readSized(int fd, FileContents &out, std::size_t maxReadCall) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return ERR_FILE_READ;
  const auto length = static_cast<std::uint64_t>(end);
  if (length >= static_cast<std::uint64_t>(PTRDIFF_MAX) - 1 - kPaddingBytes)
    return ERR_OUT_OF_MEMORY;
  std::unique_ptr<char[], FreeDeleter> bytes(
      static_cast<char *>(std::malloc(length + 1 + kPaddingBytes)));
  if (!bytes)
    return ERR_OUT_OF_MEMORY;
  adviseHugePages(bytes.get(), length);
  if (!readExactly(fd, bytes.get(), length, maxReadCall))
    return ERR_FILE_READ;
  return handOver(std::move(bytes), length, out);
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
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    return ERR_FILE_READ;
  if (standardInput || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
    return readStream(fd, out, maxReadCall, maxLength);
  return readSized(fd, out, maxReadCall);
}

} // namespace

std::size_t defaultMaxLength() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0)
    return static_cast<std::size_t>(PTRDIFF_MAX) / 4;
  return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize);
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
