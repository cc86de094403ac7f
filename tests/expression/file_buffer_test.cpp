#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "common/status.h"
#include "expression/file_buffer.h"
#include "support/files.h"
#include "support/gzip.h"

namespace {

// Reading in calls capped at a few bytes gives the same bytes as one call.
TEST(LoadFileTest, ReadsInCappedCallsAlike) {
  TempDir scratch;
  const std::string content = "ID\tS1\nG1\t1.5\nG2\t2.5\n";
  const std::string path = scratch.write("m.txt", content);
  for (std::size_t cap : {std::size_t{1}, std::size_t{2}, std::size_t{7}, content.size(),
                          content.size() + 1, kMaxReadCall}) {
    FileContents file;
    ASSERT_EQ(loadFile(path.c_str(), file, cap).code(), STATUS_OK) << cap;
    ASSERT_EQ(file.length, content.size());
    EXPECT_EQ(std::string(file.bytes.get(), file.length), content) << cap;
    EXPECT_EQ(file.bytes[file.length], '\n');
  }
  FileContents more;
  EXPECT_EQ(loadFile("/dev/zero", more, 3).code(), ERR_FILE_READ);
}

// Each refusal's line starts with the path and says why in a few words.
TEST(LoadFileTest, RefusesWhatCannotBeReadWhole) {
  TempDir scratch;
  const std::string missing = scratch.path("missing"), folder = scratch.path("");
  struct Case {
    std::string path;
    int status;
    std::string cause;
  } cases[] = {
      {missing, ERR_OPEN_INPUT, missing + ": no such file"},
      {folder, ERR_FILE_READ, folder + ": is a folder"},
      {"/proc/self/status", ERR_FILE_READ, "/proc/self/status: cannot be read whole"},
  };
  for (const Case &c : cases) {
    FileContents file;
    const Status status = loadFile(c.path.c_str(), file);
    EXPECT_EQ(status.code(), c.status) << c.path;
    EXPECT_EQ(status.cause(), c.cause);
    EXPECT_EQ(file.bytes, nullptr);
  }
}

// Text large enough to make the stream buffer grow and the decompressor guess more than once.
std::string bigText() {
  std::string text = "ID\tA\tB\n";
  for (int g = 0; text.size() < (3u << 20); ++g)
    text += cat(std::string("G"), std::to_string(g), std::string("\t"), std::to_string(g % 97),
                std::string(".25\t-1\n"));
  return text;
}

std::string loaded(const FileContents &file) { return std::string(file.bytes.get(), file.length); }

// gzip is told by the content, whatever the name; its failures are named with the path (the
// decompression itself: gzip_test).
TEST(LoadFileTest, GzipIsRecognisedByContent) {
  TempDir scratch;
  const std::string text = bigText();
  const std::string member = gzipMember(text);
  FileContents file;
  ASSERT_EQ(loadFile(scratch.write("no-suffix", member).c_str(), file).code(), STATUS_OK);
  EXPECT_EQ(loaded(file), text);
  const std::string truncated = scratch.write("t.gz", member.substr(0, member.size() / 2));
  FileContents broken;
  const Status status = loadFile(truncated.c_str(), broken);
  EXPECT_EQ(status.code(), ERR_DATA_CORRUPTED);
  EXPECT_EQ(status.cause(), truncated + ": the gzip data is corrupt or truncated");
  EXPECT_EQ(broken.bytes, nullptr);
}

// Writes bytes into the write end of a pipe from another thread, then closes it.
std::thread feed(int fd, std::string bytes) {
  return std::thread([fd, bytes = std::move(bytes)] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
}

TEST(LoadFileTest, FifoAndStandardInputAreReadToTheirEnd) {
  TempDir scratch;
  const std::string text = bigText();
  const std::string fifo = scratch.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &bytes : {text, gzipMember(text)}) {
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      feed(fd, bytes).join();
    });
    FileContents file;
    EXPECT_EQ(loadFile(fifo.c_str(), file, 4096).code(), STATUS_OK);
    writer.join();
    EXPECT_EQ(loaded(file), text);
  }

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(ends[0], STDIN_FILENO);
  ::close(ends[0]);
  std::thread writer = feed(ends[1], text);
  FileContents file;
  const int status = loadFile("-", file).code();
  writer.join();
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  EXPECT_EQ(status, STATUS_OK);
  EXPECT_EQ(loaded(file), text);
}

// A stream may reach the limit but not pass it, whether it passes it by a byte or by megabytes.
TEST(LoadFileTest, StreamBeyondTheLimitIsRefused) {
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::string small(1000, 'x');
  struct Case {
    std::string bytes;
    std::size_t limit;
    int status;
  } cases[] = {{small, small.size(), STATUS_OK},
               {small, small.size() - 1, ERR_OUT_OF_MEMORY},
               {bigText(), 1 << 20, ERR_OUT_OF_MEMORY}};
  for (const Case &c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer = feed(ends[1], c.bytes);
    FileContents file;
    const std::string path = cat(std::string("/dev/fd/"), std::to_string(ends[0]));
    const Status status = loadFile(path.c_str(), file, kMaxReadCall, c.limit);
    EXPECT_EQ(status.code(), c.status) << c.limit;
    ::close(ends[0]); // a writer still writing stops on the broken pipe
    writer.join();
    if (c.status != STATUS_OK) {
      EXPECT_EQ(status.cause(), path + ": the input is larger than the memory limit") << c.limit;
    }
    EXPECT_EQ(file.length, c.status == STATUS_OK ? c.bytes.size() : 0) << c.limit;
  }
  std::signal(SIGPIPE, previous);
}

} // namespace
