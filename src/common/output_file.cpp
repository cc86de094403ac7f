#include "common/output_file.h"

#include <dirent.h>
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
#include <vector>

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

// ".NAME." for end: what every new file of end begins with. At most 200 bytes of end's name are
// kept, so the new file's name fits where end's does.
std::string temporaryStem(const std::string &end) {
  std::string stem = ".";
  stem.append(nameOf(end), 0, 200);
  stem += '.';
  return stem;
}

// The process id in a new file's name after its stem ("PID.RANDOM", 12 hex digits of RANDOM), or
// 0 when the rest of the name is not of that form.
pid_t writerOf(const char *rest) {
  long pid = 0;
  const char *c = rest;
  for (; *c >= '0' && *c <= '9' && c - rest < 10; ++c)
    pid = pid * 10 + (*c - '0');
  if (c == rest || *c != '.' || std::strlen(c + 1) != 12 || pid > INT_MAX)
    return 0;
  for (const char *h = c + 1; *h; ++h)
    if (!((*h >= '0' && *h <= '9') || (*h >= 'a' && *h <= 'f')))
      return 0;
  return static_cast<pid_t>(pid);
}

// Removes the new files of end left by processes that no longer exist (killed before they could
// clean up). A file of a living process, or of one this process cannot tell about, stays.
void removeStaleTemporaries(const std::string &end) {
  DIR *folder = ::opendir(folderOf(end).c_str());
  if (folder == nullptr)
    return;
  const std::string stem = temporaryStem(end);
  const pid_t self = ::getpid();
  while (const dirent *entry = ::readdir(folder)) {
    if (std::strncmp(entry->d_name, stem.c_str(), stem.size()) != 0)
      continue;
    const pid_t writer = writerOf(entry->d_name + stem.size());
    struct stat info;
    if (writer <= 0 || writer == self ||
        ::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    if (::kill(writer, 0) != 0 && errno == ESRCH)
      ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

// A new file beside end, hidden, that no one else can have opened: created exclusively, never
// through a symlink, named after this process.
Descriptor createTemporary(const std::string &end, mode_t mode, std::string &name) {
  std::string stem = folderOf(end);
  stem += '/';
  stem += temporaryStem(end);
  stem += std::to_string(::getpid());
  stem += '.';
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    name = stem + uniqueSuffix();
    Descriptor fd = createFile(name.c_str(), O_EXCL | O_NOFOLLOW, mode);
    if (fd.valid() || errno != EEXIST)
      return fd;
  }
  return Descriptor();
}

// The rename reaches the disk only with its folder. Best effort: the file is in place whatever
// this reports, and some file systems cannot flush a folder.
void syncFolderOf(const std::string &path) {
  const Descriptor folder(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid())
    ::fsync(folder.get());
}

// Renames a complete new file over its target and flushes the folder; errno set on failure.
bool putInPlace(const std::string &temporary, const std::string &target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0)
    return false;
  syncFolderOf(target);
  return true;
}

// --- The open group ------------------------------------------------------------------------------

// A complete new file waiting for its group: its signal-table slot and its share of the handlers
// pass to the group with it.
struct Waiting {
  std::string temporary;
  std::string target;
  int slot;
};

bool gGroupOpen = false;
std::vector<Waiting> gWaiting;

// Gives back what a waiting file held (its slot, its share of the handlers).
void release(const Waiting &file) {
  const BlockedSignals blocked;
  if (file.slot >= 0)
    gSlots[file.slot].used = 0;
  releaseSignals();
}

// Removes a waiting file and gives back what it held; while its slot is held, a signal's handler
// may remove it too, which is harmless.
void abandon(const Waiting &file) {
  ::unlink(file.temporary.c_str());
  release(file);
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
  if (!replaceable(path, end)) {
    // Opened with the terminating signals deliverable: a FIFO blocks here until a reader comes,
    // and no new file of this one needs removing if a signal ends the wait.
    fd_ = Descriptor(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd_.valid())
      return false;
    const BlockedSignals blocked;
    holdSignals();
    guarded_ = true;
    return true;
  }
  removeStaleTemporaries(end);
  const BlockedSignals blocked;
  holdSignals();
  guarded_ = true;
  fd_ = createTemporary(end, mode, temporary_);
  if (fd_.valid()) {
    target_ = end;
    slot_ = recordTemporary(temporary_);
    return true;
  }
  temporary_.clear();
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

// Writes what is buffered, flushes a new file to disk and closes; false with the first failure
// recorded.
bool OutputFile::complete() {
  flush();
  // A device or FIFO need not support fsync; only the new file must reach the disk.
  if (!failed_ && !temporary_.empty())
    check(::fsync(fd_.get()) == 0);
  check(fd_.close());
  return !failed_;
}

bool OutputFile::commit() {
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  if (complete() && !temporary_.empty()) {
    if (gGroupOpen) {
      const BlockedSignals blocked;
      gWaiting.push_back({temporary_, target_, slot_});
      temporary_.clear();
      slot_ = -1;
      guarded_ = false; // the group gives the signals back
      return true;
    }
    if (check(putInPlace(temporary_, target_)))
      temporary_.clear();
  }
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

bool writesOver(const std::string &output, const std::string &input) {
  if (input == "-")
    return sameFileAsDescriptor(output.c_str(), STDIN_FILENO);
  return sameFile(output.c_str(), input.c_str());
}

bool sameOutput(const std::string &a, const std::string &b) {
  if (sameFile(a.c_str(), b.c_str()))
    return true;
  std::string endA, endB;
  if (!followLinks(a, endA) || !followLinks(b, endB) || endA.empty() || endB.empty() ||
      nameOf(endA) != nameOf(endB))
    return false;
  return sameFile(folderOf(endA).c_str(), folderOf(endB).c_str());
}

OutputGroup::OutputGroup() {
  gGroupOpen = true;
  gWaiting.clear();
}

OutputGroup::~OutputGroup() {
  const int error = errno;
  for (const Waiting &file : gWaiting)
    abandon(file);
  gWaiting.clear();
  gGroupOpen = false;
  errno = error;
}

bool OutputGroup::commit() {
  // A signal in the middle would leave some files of the group new and the others old.
  const BlockedSignals blocked;
  std::size_t placed = 0;
  for (; placed < gWaiting.size(); ++placed) {
    if (!putInPlace(gWaiting[placed].temporary, gWaiting[placed].target))
      break;
    release(gWaiting[placed]);
  }
  const bool ok = placed == gWaiting.size();
  const int error = errno;
  gWaiting.erase(gWaiting.begin(), gWaiting.begin() + static_cast<std::ptrdiff_t>(placed));
  errno = error;
  return ok;
}

std::string outputClash(const std::vector<NamedPath> &inputs,
                        const std::vector<NamedPath> &outputs) {
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const std::string lead = std::string(outputs[o].what) + " file " + outputs[o].path + " is the ";
    for (const NamedPath &input : inputs)
      if (writesOver(outputs[o].path, input.path))
        return lead + input.what + " file" + (input.path == "-" ? " (standard input)" : "");
    for (std::size_t earlier = 0; earlier < o; ++earlier)
      if (sameOutput(outputs[o].path, outputs[earlier].path))
        return lead + outputs[earlier].what + " file";
  }
  return "";
}
