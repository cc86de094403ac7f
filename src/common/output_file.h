// OutputFile is the one way the system writes an output file. A regular or absent path is written
// to a new, uniquely named file in the same folder, flushed to disk and renamed over the path, so
// the path holds the old file or the whole new one, never a part (a symlink keeps its link and its
// target is replaced). Any other existing path (a device, a FIFO) is written straight through.
// Until commit succeeds, a failure, the destructor, SIGINT, SIGTERM or SIGHUP removes the new file;
// while a file is open SIGXFSZ is ignored, so a file size limit shows as a failed write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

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

  // Writes what is buffered, flushes it to disk, closes and puts the file in place. false, with
  // errno set and the new file removed, when any step or an earlier write failed.
  bool commit();

private:
  bool flush();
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
