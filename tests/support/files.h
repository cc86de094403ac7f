// Test support: a temporary folder of its own per use, removed with everything in it, and
// whole-file reads and writes. Paths are plain strings, as the library's readers and writers take
// them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

// Concatenation by appending (GCC 12 warns falsely on some chains of string operator+).
template <typename... Parts> std::string cat(const Parts &...parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

inline void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "norrigan-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path &path() const { return path_; }
  // The path of a file in the folder (nothing is created).
  std::string file(const std::string &name) const { return (path_ / name).string(); }
  std::string path(const std::string &name) const { return file(name); }
  // Writes bytes into the file name and returns its path.
  std::string write(const std::string &name, const std::string &bytes) const {
    const std::string p = file(name);
    writeFile(p, bytes);
    return p;
  }
  static std::string read(const std::string &path) { return readFile(path); }

private:
  std::filesystem::path path_;
};
