#include "expression/file_buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/posix_file.h"
#include "common/status.h"
#include "common/system_memory.h"
#include "expression/gzip.h"
#include "expression/text_buffer.h"

namespace {

Status beyondLimit() {
  return Status(ERR_OUT_OF_MEMORY, "the input is larger than the memory limit");
}

// The words after the path for a failure of loadFile: its own cause, or what the path tells.
std::string whyNotLoaded(const char *path, const Status &failure) {
  if (!failure.cause().empty())
    return failure.cause();
  if (failure.code() == ERR_OUT_OF_MEMORY)
    return "out of memory for its bytes";
  return whyUnreadable(path);
}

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
Status readStream(int fd, FileContents &out, std::size_t maxReadCall, std::size_t maxLength) {
  const std::size_t ceiling = maxLength < SIZE_MAX - kPaddingBytes - 2 ? maxLength + 1 : maxLength;
  TextBuffer text;
  if (!text.reserve(std::min<std::size_t>(1 << 20, ceiling)))
    return Status(ERR_OUT_OF_MEMORY, "");
  std::size_t length = 0;
  for (;;) {
    if (length == text.capacity()) {
      if (text.capacity() == ceiling)
        return beyondLimit();
      if (!text.reserve(std::min(text.capacity() * 2, ceiling)))
        return Status(ERR_OUT_OF_MEMORY, "");
    }
    const ssize_t got =
        ::read(fd, text.at(length), std::min(text.capacity() - length, maxReadCall));
    if (got < 0)
      return Status(ERR_FILE_READ, "");
    if (got == 0)
      break;
    length += static_cast<std::size_t>(got);
  }
  if (length > maxLength)
    return beyondLimit();
  text.finish(length, out);
  return Status();
}

// A regular file (or a device that seeks) is read in exactly the length it has when opened.
Status readSized(int fd, FileContents &out, std::size_t maxReadCall) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0 || ::lseek(fd, 0, SEEK_SET) != 0)
    return Status(ERR_FILE_READ, "");
  const auto length = static_cast<std::uint64_t>(end);
  if (length >= static_cast<std::uint64_t>(PTRDIFF_MAX) - 1 - kPaddingBytes)
    return Status(ERR_OUT_OF_MEMORY, "");
  TextBuffer text;
  if (!text.reserve(length))
    return Status(ERR_OUT_OF_MEMORY, "");
  if (!readExactly(fd, text.at(0), length, maxReadCall))
    return Status(ERR_FILE_READ, "");
  text.finish(length, out);
  return Status();
}

// The file's bytes as they are; a failure's cause is empty where the path itself can tell why
// (loadFile asks it).
Status readRaw(const char *path, FileContents &out, std::size_t maxReadCall, std::size_t maxLength) {
  // Standard input is read, never closed.
  const bool standardInput = std::strcmp(path, "-") == 0;
  const Descriptor opened = standardInput ? Descriptor() : openForReading(path);
  if (!standardInput && !opened.valid())
    return Status(ERR_OPEN_INPUT, "");
  const int fd = standardInput ? STDIN_FILENO : opened.get();
  // A directory opens, but its "length" is meaningless and reading it fails.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (standardInput && errno == EBADF) // started with descriptor 0 closed
      return Status(ERR_FILE_READ, "standard input is closed");
    return Status(ERR_FILE_READ, "");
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

Status loadFile(const char *path, FileContents &out, std::size_t maxReadCall,
                std::size_t maxLength) {
  maxReadCall = std::max<std::size_t>(maxReadCall, 1);
  FileContents raw;
  Status status = readRaw(path, raw, maxReadCall, maxLength);
  if (status.ok() && isGzip(raw.bytes.get(), raw.length))
    status = gunzip(raw.bytes.get(), raw.length, maxLength, out);
  else if (status.ok())
    out = std::move(raw);
  if (status.ok())
    return status;
  return Status(status.code(), std::string(path) + ": " + whyNotLoaded(path, status));
}
