// OutputFile and OutputGroup: where the bytes go for each kind of path, and what a failure, an
// abandoned file or a signal leaves behind (the POSIX helpers beneath: posix_file_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "common/output_file.h"
#include "common/posix_file.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> entriesOf(const fs::path &folder) {
  std::set<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class OutputFileTest : public ::testing::Test {
protected:
  TempDir dir;
  std::string target = dir.file("target.txt");
};

// Each kind of path ends as a regular file with the new bytes; a symlink stays a symlink to it,
// and nothing else is left in the folder.
TEST_F(OutputFileTest, CommitPutsTheNewBytesWhereThePathLeads) {
  struct Case {
    const char *name;
    bool oldTarget; // target.txt exists before
    bool link;      // the path written is link.txt -> target.txt
  } cases[] = {
      {"absent", false, false},
      {"regular", true, false},
      {"symlink", true, true},
      {"dangling symlink", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    fs::remove(dir.file("link.txt"));
    if (c.oldTarget)
      writeFile(target, "old content that is longer than the new one\n");
    std::string path = target;
    if (c.link) {
      path = dir.file("link.txt");
      fs::create_symlink("target.txt", path);
    }
    OutputFile out;
    ASSERT_TRUE(out.open(path, 0600));
    EXPECT_TRUE(out.write("new\n"));
    EXPECT_TRUE(out.commit());
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(fs::is_symlink(path), c.link);
    EXPECT_EQ(entriesOf(dir.path()).size(), c.link ? 2u : 1u);
  }
}

// Until commit the path holds the old bytes; the new file sits hidden beside it with the mode
// asked for, and a file dropped without commit disappears.
TEST_F(OutputFileTest, AnUncommittedFileLeavesThePathAsItWas) {
  writeFile(target, "old\n");
  {
    OutputFile out;
    ASSERT_TRUE(out.open(target, 0640));
    ASSERT_TRUE(out.write(std::string(200000, 'x'))); // more than one buffer's worth
    EXPECT_EQ(readFile(target), "old\n");
    const std::set<std::string> names = entriesOf(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string temporary = dir.file(*names.begin()); // '.' sorts first
    EXPECT_EQ(names.begin()->front(), '.');
    struct stat info;
    ASSERT_EQ(::lstat(temporary.c_str(), &info), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);
  }
  EXPECT_EQ(readFile(target), "old\n");
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"target.txt"});
}

// Devices are written straight through and stay devices; a failed write shows at commit.
TEST_F(OutputFileTest, DevicesAreWrittenThrough) {
  struct Case {
    const char *path;
    bool ok;
  } cases[] = {{"/dev/null", true}, {"/dev/full", false}};
  for (const Case &c : cases) {
    if (!fs::exists(c.path))
      continue;
    SCOPED_TRACE(c.path);
    OutputFile out;
    ASSERT_TRUE(out.open(c.path, 0600));
    out.write("bytes");
    EXPECT_EQ(out.commit(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_TRUE(fs::is_character_file(c.path));
  }
}

// A descriptor link (what /dev/stdout leads to) writes into the open file itself, even a regular
// one: whoever shares the descriptor sees the bytes.
TEST_F(OutputFileTest, DescriptorLinksAreWrittenThrough) {
  writeFile(target, "old\n");
  const Descriptor reader(::open(target.c_str(), O_RDONLY));
  ASSERT_TRUE(reader.valid());
  OutputFile out;
  ASSERT_TRUE(out.open("/proc/self/fd/" + std::to_string(reader.get()), 0600));
  out.write("new\n");
  ASSERT_TRUE(out.commit());
  struct stat before, after;
  ASSERT_EQ(::fstat(reader.get(), &before), 0);
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(readFile(target), "new\n");
}

TEST_F(OutputFileTest, PathsThatCannotBeCreatedFailAtOpen) {
  fs::create_directory(dir.file("folder"));
  for (const std::string &path :
       {dir.file("no/such/folder/file"), dir.file("folder"), std::string()}) {
    OutputFile out;
    EXPECT_FALSE(out.open(path, 0600)) << path;
  }
  EXPECT_TRUE(fs::is_directory(dir.file("folder")));
  EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

// A terminating signal in mid-write removes the new file, then ends the process as it would have.
TEST_F(OutputFileTest, TerminatingSignalsRemoveTheNewFile) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    writeFile(target, "old\n");
    const pid_t child = ::fork();
    if (child == 0) {
      OutputFile out;
      if (!out.open(target, 0600) || !out.write(std::string(100000, 'x')))
        ::_exit(1);
      ::raise(signal);
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(readFile(target), "old\n");
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"target.txt"}) << signal;
  }
}

// With standard input closed the first file opened is descriptor 0, and it is a file like any.
TEST_F(OutputFileTest, DescriptorZeroIsAFile) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(0);
    OutputFile out;
    const bool ok = out.open(target, 0600) && out.write("zero\n") && out.commit();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(target), "zero\n");
}

// The id of a process that has ended (reaped, so the kernel no longer knows it).
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A new file is named after its process; opening a path removes the new files of that path whose
// process is gone, and nothing else.
TEST_F(OutputFileTest, TemporariesOfEndedWritersAreRemoved) {
  const std::string dead = std::to_string(endedProcess());
  const std::string alive = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool stays;
  } cases[] = {
      {".target.txt." + dead + ".0123456789ab", false},
      {".target.txt." + alive + ".0123456789ab", true},  // its writer still runs
      {".target.txt." + dead + ".0123456789", true},     // not a new file's name
      {".target.txt.0123456789ab", true},                // no process in the name
      {".other.txt." + dead + ".0123456789ab", true},    // another path's
      {".target.txt.x." + dead + ".0123456789ab", true}, // target.txt.x's
  };
  for (const Case &c : cases)
    writeFile(dir.file(c.name), "left\n");
  OutputFile out;
  ASSERT_TRUE(out.open(target, 0600));
  std::set<std::string> expected{"target.txt"};
  for (const Case &c : cases)
    if (c.stays)
      expected.insert(c.name);
  std::set<std::string> during = entriesOf(dir.path());
  for (const std::string &name : expected)
    during.erase(name);
  ASSERT_EQ(during.size(), 1u); // this process's own new file
  EXPECT_EQ(during.begin()->rfind(".target.txt." + std::to_string(::getpid()) + ".", 0), 0u)
      << *during.begin();
  ASSERT_TRUE(out.write("new\n") && out.commit());
  EXPECT_EQ(entriesOf(dir.path()), expected);
  EXPECT_EQ(readFile(target), "new\n");
}

// A group puts its files in place together: none before its commit, and none at all when it ends
// uncommitted (as when a later output of the run fails).
TEST_F(OutputFileTest, AGroupPutsItsFilesInPlaceTogether) {
  const std::string second = dir.file("second.txt");
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    writeFile(target, "old\n");
    writeFile(second, "old\n");
    {
      OutputGroup group;
      for (const std::string &path : {target, second}) {
        OutputFile out;
        ASSERT_TRUE(out.open(path, 0600));
        out.write("new\n");
        ASSERT_TRUE(out.commit());
      }
      EXPECT_EQ(readFile(target), "old\n");
      EXPECT_EQ(readFile(second), "old\n");
      EXPECT_EQ(entriesOf(dir.path()).size(), 4u);
      if (commit) {
        EXPECT_TRUE(group.commit());
      }
    }
    const std::string now = commit ? "new\n" : "old\n";
    EXPECT_EQ(readFile(target), now);
    EXPECT_EQ(readFile(second), now);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"second.txt", "target.txt"}));
  }
}

// A signal while a group holds complete files removes them too.
TEST_F(OutputFileTest, ASignalRemovesTheFilesAGroupHolds) {
  writeFile(target, "old\n");
  const pid_t child = ::fork();
  if (child == 0) {
    OutputGroup group;
    OutputFile out;
    if (!out.open(target, 0600) || !out.write("new\n") || !out.commit())
      ::_exit(1);
    ::raise(SIGTERM);
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(readFile(target), "old\n");
  EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"target.txt"});
}

// Outputs over inputs: one file through links and descriptor links; "-" is standard input when it
// is a file. Two outputs are one when they end at one name in one folder, existing or not.
TEST_F(OutputFileTest, OutputsOverInputsAndOverEachOther) {
  writeFile(target, "a");
  fs::create_symlink(target, dir.file("link.txt"));
  fs::create_symlink(dir.file("new.txt"), dir.file("dangling.txt"));
  const Descriptor reader(::open(target.c_str(), O_RDONLY));
  ASSERT_TRUE(reader.valid());
  const std::string descriptor = "/proc/self/fd/" + std::to_string(reader.get());
  EXPECT_TRUE(writesOver(dir.file("link.txt"), target));
  EXPECT_TRUE(writesOver(descriptor, target));
  EXPECT_FALSE(writesOver(dir.file("new.txt"), target));
  EXPECT_TRUE(sameOutput(dir.file("new.txt"), dir.file("dangling.txt")));
  EXPECT_TRUE(sameOutput(dir.file("new.txt"), dir.path().string() + "/./new.txt"));
  EXPECT_FALSE(sameOutput(dir.file("new.txt"), dir.file("other.txt")));
  const pid_t child = ::fork();
  if (child == 0) {
    const bool ok = ::dup2(reader.get(), STDIN_FILENO) == STDIN_FILENO &&
                    writesOver("/dev/stdin", "-") && writesOver(target, "-") &&
                    !writesOver(dir.file("new.txt"), "-");
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
