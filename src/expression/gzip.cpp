// libdeflate decompresses a whole member into a buffer it is given, so the buffer is sized up
// front: from the last member's trailer (the exact size of a single member under 4 GiB), never
// beyond what deflate can expand the input to, and doubled when a member does not fit, that member
// then starting over. The text never grows past maxLength: a small file that claims or expands to
// an absurd size is refused before memory is spent on it.
#include "expression/gzip.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/status.h"
#include "expression/text_buffer.h"

namespace {

// Deflate's best case: 258 bytes from every 2 bits, a little over 1032 to 1.
constexpr std::uint64_t kMaxRatio = 1032;
constexpr std::size_t kMinCapacity = 1 << 16;

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor *d) const noexcept { libdeflate_free_decompressor(d); }
};

// The size the last member's trailer states (modulo 4 GiB), for the first guess.
std::size_t statedSize(const unsigned char *bytes, std::size_t length) {
  if (length < 4)
    return 0;
  const unsigned char *t = bytes + length - 4;
  return std::size_t{t[0]} | std::size_t{t[1]} << 8 | std::size_t{t[2]} << 16 |
         std::size_t{t[3]} << 24;
}


} // namespace

bool isGzip(const char *bytes, std::size_t length) {
  return length >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

Status gunzip(const char *bytes, std::size_t length, std::size_t maxLength, FileContents &out) {
  const auto *in = reinterpret_cast<const unsigned char *>(bytes);
  const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  const std::uint64_t reachable = static_cast<std::uint64_t>(length) * kMaxRatio;
  const std::size_t guess = std::max(statedSize(in, length), kMinCapacity);
  TextBuffer text;
  if (!decompressor || !text.reserve(static_cast<std::size_t>(
                           std::min<std::uint64_t>({guess, reachable, maxLength}))))
    return Status(ERR_OUT_OF_MEMORY, "no memory to decompress the gzip data");

  std::size_t consumed = 0, written = 0;
  while (consumed < length) {
    if (!isGzip(bytes + consumed, length - consumed))
      return Status(ERR_DATA_CORRUPTED, "bytes after the gzip data are not a gzip member");
    std::size_t memberIn = 0, memberOut = 0;
    const libdeflate_result result = libdeflate_gzip_decompress_ex(
        decompressor.get(), in + consumed, length - consumed, text.at(written),
        text.capacity() - written, &memberIn, &memberOut);
    if (result == LIBDEFLATE_SUCCESS) {
      consumed += memberIn;
      written += memberOut;
    } else if (result != LIBDEFLATE_INSUFFICIENT_SPACE) {
      return Status(ERR_DATA_CORRUPTED, "the gzip data is corrupt or truncated");
    } else if (text.capacity() >= maxLength) {
      return Status(ERR_OUT_OF_MEMORY,
                  "the gzip data decompresses to more than the memory limit");
    } else if (!text.reserve(static_cast<std::size_t>(
                   std::min<std::uint64_t>(std::uint64_t{text.capacity()} * 2, maxLength)))) {
      return Status(ERR_OUT_OF_MEMORY, "no memory to decompress the gzip data");
    }
  }
  text.finish(written, out);
  return Status();
}
