// OutputFile is the one way the system writes an output file. A regular or absent path is written
// to a new, uniquely named file in the same folder, flushed to disk and renamed over the path, so
// the path holds the old file or the whole new one, never a part (a symlink keeps its link and its
// target is replaced). Any other existing path (a device, a FIFO) is written straight through.
// Until commit succeeds, a failure, the destructor, SIGINT, SIGTERM or SIGHUP removes the new file;
// while a file is open SIGXFSZ is ignored, so a file size limit shows as a failed write.
// The new file is named ".NAME.PID.RANDOM" after the writing process; a process killed outright
// leaves it behind, so opening a path removes such files of that path whose process is gone. The
// folder is flushed to disk after the rename. Opening a path that blocks (a FIFO without a reader)
// leaves the terminating signals deliverable; they are held back only while the table of new files
// changes.
// OutputGroup makes the files of one run appear together: every file committed while a group is
// open waits, whole on disk under its hidden name, until the group's commit renames them all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/posix_file.h"

class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;
  ~OutputFile(); // an open file that was not committed is abandoned

  // Creates the file that will become path, with mode (the umask applies). false, with errno set
  // and path untouched, when it cannot be created.
  bool open(const std::string &path, mode_t mode);

  // Buffered. false once any write has failed; later writes are then ignored.
  bool write(const void *bytes, std::size_t length);
  bool write(std::string_view text) { return write(text.data(), text.size()); }

  // Writes what is buffered, flushes it to disk, closes and puts the file in place (with an
  // OutputGroup open: hands it to the group, which puts it in place). false, with errno set and
  // the new file removed, when any step or an earlier write failed.
  bool commit();

private:
  bool flush();
  bool complete();
  bool check(bool ok);
  void finish();

  Descriptor fd_;
  std::string temporary_; // empty when written straight through
  std::string target_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0; // errno of the first failure
  int slot_ = -1; // the signal handlers' record of temporary_
  bool guarded_ = false;
};

// True when writing output would replace the input file: they name one file (links, /proc/self/fd
// and /dev/stdin followed); input "-" stands for standard input when it is a regular file.
bool writesOver(const std::string &output, const std::string &input);

// True when outputs a and b end in one file: one existing file, or one name in one folder once
// links are followed, so the second would replace the first.
bool sameOutput(const std::string &a, const std::string &b);

// A file a run reads or writes, and what it is for messages ("matrix", "report").
struct NamedPath {
  std::string path;
  const char *what;
};

// The first output that would replace an input (writesOver) or an earlier output (sameOutput),
// as "WHAT file PATH is the WHAT file", with " (standard input)" for the input "-"; empty when
// every output is safe to write.
std::string outputClash(const std::vector<NamedPath> &inputs, const std::vector<NamedPath> &outputs);

// The outputs of one run: while a group is open (one at a time), each OutputFile's commit leaves
// its new file complete under its hidden name, and the group's commit renames them all in the
// order they were committed. A group that ends uncommitted removes them, so a failure in any
// output leaves every path as it was. Files written straight through (devices, FIFOs) are not
// held back.
class OutputGroup {
public:
  OutputGroup();
  OutputGroup(const OutputGroup &) = delete;
  OutputGroup &operator=(const OutputGroup &) = delete;
  ~OutputGroup(); // the files not yet in place are removed

  // Puts every file in place. false, with errno set, when a rename fails; the files after it are
  // then removed (the ones before stay in place: a rename is the one step that cannot be undone).
  bool commit();
};
