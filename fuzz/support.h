// Shared by the fuzz targets. The readers take paths, so each input is written to a scratch file of
// this process (in /dev/shm when there is one); a property that does not hold prints what failed
// and aborts, which makes libFuzzer keep the input as a finding.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/status.h"

#define FUZZ_CHECK(condition)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);       \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

namespace fuzz {

// Files named after this process, removed when it exits normally.
class Scratch {
public:
  Scratch() {
    const char *dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
    if (dir == nullptr) {
      dir = std::getenv("TMPDIR");
      if (dir == nullptr || *dir == '\0')
        dir = "/tmp";
    }
    prefix_ = std::string(dir) + "/norrigan-fuzz-" + std::to_string(::getpid()) + "-";
  }
  ~Scratch() {
    for (const std::string &path : made_)
      ::unlink(path.c_str());
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  std::string path(const std::string &name) {
    std::string p = prefix_ + name;
    for (const std::string &known : made_)
      if (known == p)
        return p;
    made_.push_back(p);
    return p;
  }

  // Writes the bytes to the scratch file name (replacing it) and returns its path.
  std::string write(const std::string &name, const void *bytes, std::size_t size) {
    const std::string p = path(name);
    std::FILE *file = std::fopen(p.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(bytes, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    return p;
  }
  std::string write(const std::string &name, const std::string &bytes) {
    return write(name, bytes.data(), bytes.size());
  }

private:
  std::string prefix_;
  std::vector<std::string> made_;
};

inline Scratch &scratch() {
  static Scratch instance;
  return instance;
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A failure status must be one of the table's codes.
inline bool inTable(int status) { return statusMessage(static_cast<std::uint32_t>(status)); }

// Equal as stored, or both not a number.
inline bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace fuzz
