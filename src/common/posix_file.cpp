/*
 * Wraps POSIX descriptors and file calls so that each open, write and close reports failure
 * through its result and errno. A Descriptor holds either one open number or -1, and release is
 * the step through which a move or a checked close gives the number up, so it is closed once. The
 * other functions take plain paths or numbers and keep no state.
 */
#include "common/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

// The old descriptor is closed before the new one is taken. On self-assignment that would leave
// the object holding a number it had just closed, hence the test.
Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0)
    ::close(fd_);
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// An empty Descriptor passes -1 to the system call, which fails with EBADF, so the result is
// false.
bool Descriptor::close() {
  // Linux frees the descriptor even when close reports an error, so it is never retried.
  return ::close(release()) == 0;
}

Descriptor openForReading(const char *path) {
  return Descriptor(::open(path, O_RDONLY | O_CLOEXEC));
}

// Without O_EXCL or O_TRUNC in extraFlags, an existing file is opened with its old contents kept.
Descriptor createFile(const char *path, int extraFlags, mode_t mode) {
  return Descriptor(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, mode));
}

bool writeAll(int fd, const void *bytes, std::size_t length) {
  const char *next = static_cast<const char *>(bytes);
  // A short write moves on by what was taken: of 100 bytes with 60 written, the next call gets the
  // last 40. A length of 0 succeeds without any call.
  while (length > 0) {
    const ssize_t done = ::write(fd, next, length);
    if (done < 0 && errno == EINTR)
      continue;
    if (done <= 0) {
      if (done == 0)
        errno = EIO; // a write that makes no progress would loop forever
      return false;
    }
    next += done;
    length -= static_cast<std::size_t>(done);
  }
  return true;
}

// Inode numbers repeat across file systems, so the device must match too. If either path is
// missing the answer is false.
bool sameFile(const char *a, const char *b) {
  struct stat first, second;
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool sameFileAsDescriptor(const char *path, int fd) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) && ::stat(path, &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void holdClosedStandardOutputs() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    // F_GETFD only probes the number; EBADF means that it is closed.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    const int placeholder = ::open("/dev/null", O_RDONLY); // the lowest free number: fd itself
    if (placeholder >= 0 && placeholder != fd)
      ::close(placeholder);
  }
}

std::string errorText(int error) {
  std::string reason = std::strerror(error); // "Permission denied": lower case in a line
  // tolower is undefined for negative char values, hence the cast through unsigned char.
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

std::string whyUnreadable(const char *path) {
  const Descriptor file = openForReading(path);
  if (!file.valid()) {
    if (errno == ENOENT)
      return "no such file";
    return errorText(errno);
  }
  // Opening a folder read-only succeeds, so it has to be recognised here.
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode))
    return "is a folder";
  return "cannot be read whole";
}
