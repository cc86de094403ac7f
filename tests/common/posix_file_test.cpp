// The POSIX helpers: a descriptor owned once, writes that finish through short writes, which paths
// name one file, and the few words a failure line gives for a path that cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "common/posix_file.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Whether fd is an open descriptor.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Descriptor, OwnsItsDescriptorUntilReleasedOrClosed) {
  TempDir dir;
  const std::string path = dir.write("a.txt", "abc");
  int fd = -1;
  {
    Descriptor first = openForReading(path.c_str());
    ASSERT_TRUE(first.valid());
    fd = first.get();
    Descriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), fd);
    EXPECT_TRUE(isOpen(fd));
  }
  EXPECT_FALSE(isOpen(fd)); // the destructor closed it

  Descriptor kept = openForReading(path.c_str());
  const int released = kept.release();
  EXPECT_FALSE(kept.valid());
  EXPECT_TRUE(isOpen(released));
  ::close(released);

  Descriptor closed = createFile(dir.file("b.txt").c_str(), O_TRUNC, 0600);
  ASSERT_TRUE(closed.valid());
  const int number = closed.get();
  EXPECT_TRUE(closed.close());
  EXPECT_FALSE(closed.valid());
  EXPECT_FALSE(isOpen(number));
  EXPECT_FALSE(Descriptor(-1).valid());
  EXPECT_FALSE(openForReading(dir.file("missing").c_str()).valid());
}

// A pipe takes a few pages at a time: every byte arrives, in order, through the short writes.
TEST(WriteAll, FinishesThroughShortWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(writeAll(ends[1], bytes.data(), bytes.size()));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, FailsWithErrnoSet) {
  TempDir dir;
  const Descriptor readOnly = openForReading(dir.write("a.txt", "abc").c_str());
  errno = 0;
  EXPECT_FALSE(writeAll(readOnly.get(), "x", 1));
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_FALSE(writeAll(-1, "x", 1));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(writeAll(-1, "", 0)); // nothing to write
}

TEST(SameFile, FollowsLinksAndComparesInodes) {
  TempDir dir;
  const std::string target = dir.write("target.txt", "a");
  writeFile(dir.file("copy.txt"), "a");
  fs::create_symlink(target, dir.file("link.txt"));
  fs::create_hard_link(target, dir.file("hard.txt"));
  EXPECT_TRUE(sameFile(target.c_str(), dir.file("link.txt").c_str()));
  EXPECT_TRUE(sameFile(target.c_str(), dir.file("hard.txt").c_str()));
  EXPECT_FALSE(sameFile(target.c_str(), dir.file("copy.txt").c_str()));
  EXPECT_FALSE(sameFile(target.c_str(), dir.file("missing.txt").c_str()));
  EXPECT_FALSE(sameFile(dir.file("missing.txt").c_str(), dir.file("missing.txt").c_str()));
}

// Only a regular file open as the descriptor counts: a write to the path would replace what the
// descriptor reads.
TEST(SameFile, AsDescriptorOnlyForTheRegularFileItReads) {
  TempDir dir;
  const std::string target = dir.write("target.txt", "a");
  fs::create_symlink(target, dir.file("link.txt"));
  const Descriptor file = openForReading(target.c_str());
  ASSERT_TRUE(file.valid());
  EXPECT_TRUE(sameFileAsDescriptor(target.c_str(), file.get()));
  EXPECT_TRUE(sameFileAsDescriptor(dir.file("link.txt").c_str(), file.get()));
  EXPECT_FALSE(sameFileAsDescriptor(dir.write("other.txt", "a").c_str(), file.get()));
  EXPECT_FALSE(sameFileAsDescriptor(dir.file("missing.txt").c_str(), file.get()));
  const Descriptor null = openForReading("/dev/null");
  EXPECT_FALSE(sameFileAsDescriptor("/dev/null", null.get()));
  EXPECT_FALSE(sameFileAsDescriptor(target.c_str(), -1));
}

TEST(ErrorWords, ForAPathThatCannotBeRead) {
  TempDir dir;
  fs::create_directory(dir.file("folder"));
  EXPECT_EQ(whyUnreadable(dir.file("missing").c_str()), "no such file");
  EXPECT_EQ(whyUnreadable(dir.file("folder").c_str()), "is a folder");
  EXPECT_EQ(whyUnreadable(dir.file("missing/below").c_str()), "no such file");
  EXPECT_EQ(whyUnreadable((dir.write("a.txt", "a") + "/below").c_str()), "not a directory");
  EXPECT_EQ(whyUnreadable(dir.write("b.txt", "b").c_str()), "cannot be read whole");
  EXPECT_EQ(errorText(ENOSPC), "no space left on device");
  EXPECT_EQ(errorText(EACCES), "permission denied");
}

// With standard output and error closed, the next files opened would take their numbers, and
// what the run writes to them would land in those files: a placeholder holds each number, and a
// write to it still fails.
TEST(HoldClosedStandardOutputs, KeepsTheirNumbersFromFilesOpenedLater) {
  TempDir dir;
  const std::string path = dir.write("input.txt", "abc");
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    holdClosedStandardOutputs();
    const Descriptor input = openForReading(path.c_str());
    const bool held = isOpen(STDOUT_FILENO) && isOpen(STDERR_FILENO) && input.get() > 2;
    const bool writesFail = ::write(STDOUT_FILENO, "x", 1) == -1 && errno == EBADF;
    ::_exit(held && writesFail ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Open standard outputs are left as they are.
TEST(HoldClosedStandardOutputs, LeavesOpenOnesAlone) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int before = ::fcntl(STDOUT_FILENO, F_GETFL);
    holdClosedStandardOutputs();
    ::_exit(::fcntl(STDOUT_FILENO, F_GETFL) == before ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
