// gzip data decompressed whole: one member or several in a row, every byte a member's, and never
// more text than the limit allows.
#include <gtest/gtest.h>

#include <string>

#include "common/status.h"
#include "expression/gzip.h"
#include "support/gzip.h"

namespace {

std::string text(const FileContents &file) { return std::string(file.bytes.get(), file.length); }

// Text large enough to make the decompressor's first guess too small for a member in the middle.
std::string bigText() {
  std::string out = "ID\tA\tB\n";
  for (int g = 0; out.size() < (3u << 20); ++g)
    out.append("G").append(std::to_string(g)).append("\t").append(std::to_string(g % 97)).append(
        ".25\t-1\n");
  return out;
}

TEST(GzipTest, TellsGzipByItsFirstTwoBytes) {
  EXPECT_TRUE(isGzip("\x1f\x8b", 2));
  EXPECT_TRUE(isGzip(gzipMember("x").data(), 2));
  EXPECT_FALSE(isGzip("\x1f", 1));
  EXPECT_FALSE(isGzip("\x8b\x1f", 2));
  EXPECT_FALSE(isGzip("ID\tS1\n", 6));
}

TEST(GzipTest, DecompressesEveryMemberOrRefusesTheWhole) {
  const std::string big = bigText(), small = "ID\tS1\nG1\t1.5\n";
  const std::string member = gzipMember(big);
  std::string flipped = member;
  flipped[member.size() / 2] ^= 0x55;
  std::string badTrailer = member;
  badTrailer[member.size() - 6] ^= 1; // the CRC
  const std::string corrupt = "the gzip data is corrupt or truncated";
  struct Case {
    const char *name;
    std::string bytes;
    int status;
    std::string result; // the text, or the cause
  } cases[] = {
      {"one member", member, STATUS_OK, big},
      {"level 1", gzipMember(small, 1), STATUS_OK, small},
      {"members in a row", gzipMember(small) + gzipMember("") + gzipMember(big, 9), STATUS_OK,
       small + big},
      {"empty member", gzipMember(""), STATUS_OK, ""},
      {"truncated", member.substr(0, member.size() / 2), ERR_DATA_CORRUPTED, corrupt},
      {"flipped byte", flipped, ERR_DATA_CORRUPTED, corrupt},
      {"wrong CRC", badTrailer, ERR_DATA_CORRUPTED, corrupt},
      {"zeros after", member + std::string(3, '\0'), ERR_DATA_CORRUPTED,
       "bytes after the gzip data are not a gzip member"},
      {"magic only", "\x1f\x8b", ERR_DATA_CORRUPTED, corrupt},
  };
  for (const Case &c : cases) {
    FileContents out;
    const Status status = gunzip(c.bytes.data(), c.bytes.size(), std::size_t{1} << 30, out);
    ASSERT_EQ(status.code(), c.status) << c.name;
    if (c.status != STATUS_OK) {
      EXPECT_EQ(status.cause(), c.result) << c.name;
      EXPECT_EQ(out.bytes, nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(text(out), c.result) << c.name;
    EXPECT_EQ(out.bytes[out.length], '\n') << c.name;
    for (std::size_t k = 1; k <= kPaddingBytes; ++k)
      EXPECT_EQ(out.bytes[out.length + k], '\0') << c.name;
  }
}

// A member that expands beyond the limit is refused, however small the data: a stream of zeros
// compresses about a thousand to one. Exactly the limit is taken.
TEST(GzipTest, TextBeyondTheLimitIsRefused) {
  const std::string zeros(std::size_t{16} << 20, '0');
  const std::string bomb = gzipMember(zeros);
  ASSERT_LT(bomb.size(), zeros.size() / 500);
  FileContents out;
  const Status refused = gunzip(bomb.data(), bomb.size(), zeros.size() - 1, out);
  EXPECT_EQ(refused.code(), ERR_OUT_OF_MEMORY);
  EXPECT_EQ(refused.cause(), "the gzip data decompresses to more than the memory limit");
  EXPECT_EQ(out.bytes, nullptr);
  ASSERT_TRUE(gunzip(bomb.data(), bomb.size(), zeros.size(), out).ok());
  EXPECT_EQ(out.length, zeros.size());
}

} // namespace
