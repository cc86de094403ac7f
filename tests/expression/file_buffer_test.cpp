#include <gtest/gtest.h>

#include <string>

#include "common/status.h"
#include "expression/file_buffer.h"
#include "support/files.h"

namespace {

// Reading in calls capped at a few bytes gives the same bytes as one call.
TEST(LoadFileTest, ReadsInCappedCallsAlike) {
  TempDir scratch;
  const std::string content = "ID\tS1\nG1\t1.5\nG2\t2.5\n";
  const std::string path = scratch.write("m.txt", content);
  for (std::size_t cap : {std::size_t{1}, std::size_t{2}, std::size_t{7}, content.size(),
                          content.size() + 1, kMaxReadCall}) {
    FileContents file;
    ASSERT_EQ(loadFile(path.c_str(), file, cap), STATUS_OK) << cap;
    ASSERT_EQ(file.length, content.size());
    EXPECT_EQ(std::string(file.bytes.get(), file.length), content) << cap;
    EXPECT_EQ(file.bytes[file.length], '\n');
  }
  FileContents more;
  EXPECT_EQ(loadFile("/dev/zero", more, 3), ERR_FILE_READ);
}

TEST(LoadFileTest, RefusesWhatCannotBeReadWhole) {
  TempDir scratch;
  FileContents file;
  EXPECT_EQ(loadFile(scratch.path("missing").c_str(), file), ERR_OPEN_INPUT);
  EXPECT_EQ(loadFile(scratch.path("").c_str(), file), ERR_FILE_READ);
  EXPECT_EQ(loadFile("/proc/self/status", file), ERR_FILE_READ);
  EXPECT_EQ(file.bytes, nullptr);
}

} // namespace
