#include "expression/file_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/posix_file.h"
#include "common/status.h"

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

} // namespace

int loadFile(const char *path, FileContents &out, std::size_t maxReadCall) {
  maxReadCall = std::max<std::size_t>(maxReadCall, 1);
  const Descriptor fd = openForReading(path);
  if (!fd.valid())
    return ERR_OPEN_INPUT;
  // A directory opens, but its "length" is meaningless and reading it fails.
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode))
    return ERR_FILE_READ;
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end < 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0)
    return ERR_FILE_READ;
  const auto length = static_cast<std::uint64_t>(end);
  if (length >= static_cast<std::uint64_t>(PTRDIFF_MAX) - 1 - kPaddingBytes)
    return ERR_OUT_OF_MEMORY;
  std::unique_ptr<char[], FreeDeleter> bytes(
      static_cast<char *>(std::malloc(length + 1 + kPaddingBytes)));
  if (!bytes)
    return ERR_OUT_OF_MEMORY;
  if (!readExactly(fd.get(), bytes.get(), length, maxReadCall))
    return ERR_FILE_READ;
  bytes[length] = '\n';
  std::memset(bytes.get() + length + 1, 0, kPaddingBytes);
  out.bytes = std::move(bytes);
  out.length = length;
  return STATUS_OK;
}
