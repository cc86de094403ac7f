// Fuzz target: loadFile on gzip input. The first byte picks the form of the rest of the input:
//   even: the rest, after the gzip magic, as a file (arbitrary members, most of them corrupt);
//   odd:  the rest as text, compressed as two members split where the second byte says, maybe with
//         one byte of the compressed file flipped or the file cut short (third byte).
// Properties: the status is 0, 20 (with a reason) or 14 (beyond the limit, with a reason); a
// failure leaves no buffer; an intact file gives back exactly the text, with the LF and padding;
// the limit is never exceeded.
#include <libdeflate.h>

#include <cstdint>
#include <string>

#include "expression/file_buffer.h"
#include "support.h"

namespace {

constexpr std::size_t kLimit = 1 << 22;

std::string member(const std::string &text, int level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  FUZZ_CHECK(c != nullptr);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  FUZZ_CHECK(!out.empty());
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  const std::string rest(reinterpret_cast<const char *>(data) + 3, size - 3);
  std::string file;
  bool intact = false;
  if (data[0] % 2 == 0) {
    file = std::string("\x1f\x8b", 2) +
           std::string(reinterpret_cast<const char *>(data) + 1, size - 1);
  } else {
    const std::size_t split = data[1] % (rest.size() + 1);
    file = member(rest.substr(0, split), 1 + data[0] / 2 % 12) + member(rest.substr(split), 6);
    intact = data[2] == 0;
    if (data[2] != 0 && data[2] % 2 == 0)
      file[data[2] * 7919u % file.size()] ^= static_cast<char>(data[2]);
    else if (data[2] != 0)
      file.resize(data[2] * 7919u % file.size());
  }
  const std::string path = fuzz::scratch().write("input.gz", file);
  FileContents contents;
  const Status loaded = loadFile(path.c_str(), contents, kMaxReadCall, kLimit);
  const int status = loaded.code();
  FUZZ_CHECK(status == STATUS_OK || status == ERR_DATA_CORRUPTED || status == ERR_OUT_OF_MEMORY);
  if (status != STATUS_OK) {
    FUZZ_CHECK(loaded.cause().size() > path.size() + 2 && contents.bytes == nullptr);
    FUZZ_CHECK(!intact);
    return 0;
  }
  FUZZ_CHECK(contents.length <= kLimit);
  FUZZ_CHECK(contents.bytes[contents.length] == '\n');
  for (std::size_t k = 1; k <= kPaddingBytes; ++k)
    FUZZ_CHECK(contents.bytes[contents.length + k] == '\0');
  if (intact)
    FUZZ_CHECK(std::string(contents.bytes.get(), contents.length) == rest);
  return 0;
}
