// Fuzz target: rewriteAsPlainMatrix on arbitrary bytes, the text as loadFile gives it.
// Properties: the status is 0, 14 or 20 (with a reason); plain text is handed on untouched (the
// same buffer); a rewritten text ends with its LF and padding like a loaded one and holds no more
// lines than the input; foreignFormat answers for any bytes; and the rewritten text, read by the
// matrix reader, gives 0 or 20 (never a crash).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/status.h"
#include "expression/formats.h"
#include "expression/reader.h"
#include "support.h"

namespace {

FileContents loaded(const std::uint8_t *data, std::size_t size) {
  FileContents text;
  char *bytes = static_cast<char *>(std::malloc(size + 1 + kPaddingBytes));
  FUZZ_CHECK(bytes != nullptr);
  std::memcpy(bytes, data, size);
  bytes[size] = '\n';
  std::memset(bytes + size + 1, 0, kPaddingBytes);
  text.bytes.reset(bytes);
  text.length = size;
  return text;
}

std::size_t lines(const char *text, std::size_t length) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < length; ++i)
    n += text[i] == '\n' || (text[i] == '\r' && (i + 1 == length || text[i + 1] != '\n'));
  return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  (void)foreignFormat(reinterpret_cast<const char *>(data), size, "matrix");
  FileContents text = loaded(data, size);
  const char *before = text.bytes.get();
  const bool plain = matrixFormat(before, size) == MatrixFormat::plain;
  const Status rewritten = rewriteAsPlainMatrix(text);
  const int status = rewritten.code();
  FUZZ_CHECK(status == STATUS_OK || status == ERR_DATA_CORRUPTED || status == ERR_OUT_OF_MEMORY);
  FUZZ_CHECK(status == STATUS_OK || !rewritten.cause().empty());
  if (status != STATUS_OK)
    return 0;
  if (plain) {
    FUZZ_CHECK(text.bytes.get() == before && text.length == size);
    return 0;
  }
  const char *out = text.bytes.get();
  FUZZ_CHECK(out[text.length] == '\n');
  for (std::size_t i = 1; i <= kPaddingBytes; ++i)
    FUZZ_CHECK(out[text.length + i] == '\0');
  FUZZ_CHECK(lines(out, text.length) <= lines(reinterpret_cast<const char *>(data), size) + 1);
  ExpressionMatrix m;
  const int read = m.readText("matrix", std::move(text)).code();
  FUZZ_CHECK(read == STATUS_OK || read == ERR_DATA_CORRUPTED);
  return 0;
}
