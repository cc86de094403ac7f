#include "common/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr int kMaxLinkHops = 40; // as many as the kernel follows
constexpr int kCreateAttempts = 100;

// --- Signal handling -----------------------------------------------------------------------------
// The handlers read a fixed table of the temporary files in progress; it is changed only with the
// handled signals blocked, so a handler never sees a half-written entry.

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
constexpr int kSlots = 8;

struct Slot {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};

Slot gSlots[kSlots];
struct sigaction gPrevious[kSignalCount];
bool gHandled[kSignalCount];
struct sigaction gPreviousXfsz;
int gOpenFiles = 0;

// Removes every temporary file, then lets the signal do what it did before (end the process).
extern "C" void removeTemporaries(int signal) {
  const int savedErrno = errno;
  for (Slot &slot : gSlots)
    if (slot.used)
      ::unlink(slot.path);
  for (int i = 0; i < kSignalCount; ++i)
    if (kCleanupSignals[i] == signal)
      ::sigaction(signal, &gPrevious[i], nullptr);
  ::raise(signal); // blocked until this handler returns
  errno = savedErrno;
}

class BlockedSignals {
public:
  BlockedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals)
      sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  BlockedSignals(const BlockedSignals &) = delete;
  BlockedSignals &operator=(const BlockedSignals &) = delete;

private:
  sigset_t saved_;
};

// The first open file installs the handlers (not over a signal the process ignores) and ignores
// SIGXFSZ; the last one to finish puts back what was there.
void holdSignals() {
  if (gOpenFiles++ > 0)
    return;
  struct sigaction cleanup = {};
  cleanup.sa_handler = removeTemporaries;
  sigemptyset(&cleanup.sa_mask);
  for (int s : kCleanupSignals)
    sigaddset(&cleanup.sa_mask, s);
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kCleanupSignals[i], nullptr, &gPrevious[i]);
    gHandled[i] = (gPrevious[i].sa_flags & SA_SIGINFO) || gPrevious[i].sa_handler != SIG_IGN;
    if (gHandled[i])
      ::sigaction(kCleanupSignals[i], &cleanup, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &gPreviousXfsz);
}

void releaseSignals() {
  if (--gOpenFiles > 0)
    return;
  for (int i = 0; i < kSignalCount; ++i)
    if (gHandled[i])
      ::sigaction(kCleanupSignals[i], &gPrevious[i], nullptr);
  ::sigaction(SIGXFSZ, &gPreviousXfsz, nullptr);
}

// A path too long for the table is not recorded (the kernel refuses such a path anyway).
int recordTemporary(const std::string &path) {
  if (path.size() >= PATH_MAX)
    return -1;
  for (int i = 0; i < kSlots; ++i)
    if (!gSlots[i].used) {
      std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
      gSlots[i].used = 1;
      return i;
    }
  return -1;
}

// --- Where the file goes -------------------------------------------------------------------------

std::string folderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path that symlinks lead to from path (path itself when it is no link), or "" when they lead
// into /proc: a process's descriptor links (/dev/stdout is /proc/self/fd/1) stand for an open file
// that may be shared, not for a place in a folder. false with errno set when a link cannot be read
// or the chain is too long.
bool followLinks(const std::string &path, std::string &end) {
  end = path;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat info;
    if (::lstat(end.c_str(), &info) != 0)
      return errno == ENOENT;
    if (!S_ISLNK(info.st_mode))
      return true;
    if (end.rfind("/proc/", 0) == 0) {
      end.clear();
      return true;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(end.c_str(), target, sizeof target);
    if (n < 0)
      return false;
    if (static_cast<std::size_t>(n) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string to(target, static_cast<std::size_t>(n));
    end = to.front() == '/' ? to : folderOf(end) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

// True when the file at path is replaced through a new file at end: path names a regular file
// that end names too, or nothing yet. Anything else (a device, a FIFO, a descriptor link) is
// written straight through.
bool replaceable(const std::string &path, const std::string &end) {
  if (end.empty())
    return false;
  struct stat atPath, atEnd;
  if (::stat(path.c_str(), &atPath) != 0)
    return errno == ENOENT && ::lstat(end.c_str(), &atEnd) != 0 && errno == ENOENT;
  return S_ISREG(atPath.st_mode) && ::lstat(end.c_str(), &atEnd) == 0 && S_ISREG(atEnd.st_mode) &&
         atEnd.st_dev == atPath.st_dev && atEnd.st_ino == atPath.st_ino;
}

std::string uniqueSuffix() {
  static unsigned counter = 0;
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    const unsigned long mix = static_cast<unsigned long>(::getpid()) * 2654435761u ^
                              static_cast<unsigned long>(std::time(nullptr)) ^ ++counter;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
  }
  char text[2 * sizeof bytes + 1];
  for (std::size_t i = 0; i < sizeof bytes; ++i)
    std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

// A new file beside end, hidden, that no one else can have opened: created exclusively, never
// through a symlink. Its name keeps at most 200 bytes of end's name, so it fits where end does.
Descriptor createTemporary(const std::string &end, mode_t mode, std::string &name) {
  const std::string stem = folderOf(end) + "/." + nameOf(end).substr(0, 200) + ".";
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    name = stem + uniqueSuffix();
    Descriptor fd = createFile(name.c_str(), O_EXCL | O_NOFOLLOW, mode);
    if (fd.valid() || errno != EEXIST)
      return fd;
  }
  return Descriptor();
}

} // namespace

OutputFile::~OutputFile() { finish(); }

bool OutputFile::open(const std::string &path, mode_t mode) {
  finish();
  failed_ = false;
  error_ = 0;
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  buffer_.clear();
  target_.clear();
  temporary_.clear();
  std::string end;
  if (!followLinks(path, end))
    return false;
  const BlockedSignals blocked;
  holdSignals();
  guarded_ = true;
  if (replaceable(path, end)) {
    fd_ = createTemporary(end, mode, temporary_);
    if (fd_.valid()) {
      target_ = end;
      slot_ = recordTemporary(temporary_);
    } else {
      temporary_.clear();
    }
  } else {
    fd_ = Descriptor(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  }
  if (fd_.valid())
    return true;
  const int error = errno;
  releaseSignals();
  guarded_ = false;
  errno = error;
  return false;
}

bool OutputFile::write(const void *bytes, std::size_t length) {
  if (failed_)
    return false;
  if (buffer_.size() + length <= kBufferBytes) {
    buffer_.append(static_cast<const char *>(bytes), length);
    return true;
  }
  if (!flush())
    return false;
  if (length < kBufferBytes) {
    buffer_.append(static_cast<const char *>(bytes), length);
    return true;
  }
  return check(writeAll(fd_.get(), bytes, length));
}

bool OutputFile::flush() {
  if (!failed_ && !buffer_.empty())
    check(writeAll(fd_.get(), buffer_.data(), buffer_.size()));
  buffer_.clear();
  return !failed_;
}

// Records the first failure and its reason.
bool OutputFile::check(bool ok) {
  if (!ok && !failed_) {
    failed_ = true;
    error_ = errno;
  }
  return ok;
}

bool OutputFile::commit() {
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  flush();
  // A device or FIFO need not support fsync; only the new file must reach the disk.
  if (!failed_ && !temporary_.empty())
    check(::fsync(fd_.get()) == 0);
  check(fd_.close());
  if (!failed_ && !temporary_.empty() && check(::rename(temporary_.c_str(), target_.c_str()) == 0))
    temporary_.clear();
  finish();
  errno = error_;
  return !failed_;
}

// Closes and removes a file that was not put in place, and gives back the signals.
void OutputFile::finish() {
  if (!guarded_)
    return;
  const int error = errno;
  fd_ = Descriptor();
  const BlockedSignals blocked;
  if (!temporary_.empty())
    ::unlink(temporary_.c_str());
  if (slot_ >= 0)
    gSlots[slot_].used = 0;
  slot_ = -1;
  temporary_.clear();
  releaseSignals();
  guarded_ = false;
  errno = error;
}
