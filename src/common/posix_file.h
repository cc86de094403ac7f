// Descriptor owns one POSIX file descriptor; writeAll and the checked close are the only ways the
// system writes and closes a file it created. Any descriptor >= 0 is valid: with standard input
// closed, a file opened first gets descriptor 0. Functions report failure with errno set.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

class Descriptor {
public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor &&other) noexcept : fd_(other.release()) {}
  Descriptor &operator=(Descriptor &&other) noexcept;
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  // Closes without looking at the outcome: only for paths that already failed or only read.
  ~Descriptor();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes and tells whether the close succeeded (it can be the first report of a failed write).
  // The descriptor is gone either way.
  bool close();

private:
  int fd_ = -1;
};

// Opens path read-only.
Descriptor openForReading(const char *path);

// Opens path write-only with O_CREAT | extraFlags and mode (the umask applies).
Descriptor createFile(const char *path, int extraFlags, mode_t mode);

// Writes all length bytes, through short writes and interrupted calls; false on any failure.
bool writeAll(int fd, const void *bytes, std::size_t length);

// True when both paths name one existing file (same device and inode, symlinks followed).
bool sameFile(const char *a, const char *b);

// True when path names the regular file open as descriptor fd (same device and inode, links
// followed): a write to path would replace what fd reads.
bool sameFileAsDescriptor(const char *path, int fd);

// Puts /dev/null, opened read-only, on standard output and standard error where they are closed,
// so that no file the run opens takes their numbers and a write to them fails (EBADF) as it would.
void holdClosedStandardOutputs();

// The system's words for an errno value, first letter in lower case, for a failure line.
std::string errorText(int error);

// Why path cannot be read, in a few words for a failure line: "no such file", "is a folder",
// "permission denied", ... (it tries to open the path again, so call it only after a failure).
std::string whyUnreadable(const char *path);
