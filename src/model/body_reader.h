// The model body's reader: a stream whose remaining size is known, so that every count can be
// checked against the bytes still there before anything sized by it is allocated; the bytes after
// the comment lines are summed into a CRC-32 as they are read. Shared by the model file's parts
// (model/model_file.cpp, model/vector_table.cpp).
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include <libdeflate.h>

#include "common/failure.h"
#include "common/status.h"
#include "model/model_format.h"

namespace model_format {

// A failure of the file's structure or values: corrupt (20), the cause naming the fault.
inline Status corrupt(const std::string &why) { return Status(ERR_DATA_CORRUPTED, why); }

// Reads from a stream whose remaining size is known, so that counts can be checked against it.
class BodyReader {
public:
  BodyReader(std::istream &in, std::uint64_t size) : in_(in), remaining_(size) {}

  std::uint64_t remaining() const { return remaining_; }

  bool atCommentLine() { return in_.peek() == '#'; }

  // One line of at most kMaxLineBytes bytes ended by a newline (consumed, not returned).
  Checked<std::string> line() {
    std::string text;
    for (;;) {
      if (remaining_ == 0)
        return corrupt("the file ends inside a text line");
      const int c = in_.get();
      if (c == std::char_traits<char>::eof())
        return corrupt("the file ends inside a text line");
      --remaining_;
      if (c == '\n') {
        sum(text.data(), text.size());
        sum("\n", 1);
        return text;
      }
      if (text.size() == kMaxLineBytes)
        return corrupt("a text line longer than " + std::to_string(kMaxLineBytes) + " bytes");
      text.push_back(static_cast<char>(c));
    }
  }

  // Inlined: the sparse records call it three times per support vector.
  [[gnu::always_inline]] Status bytes(void *dest, std::uint64_t count) {
    if (count > remaining_) [[unlikely]]
      return truncated(count);
    in_.read(static_cast<char *>(dest), static_cast<std::streamsize>(count));
    if (static_cast<std::uint64_t>(in_.gcount()) != count) [[unlikely]]
      return truncated(count);
    remaining_ -= count;
    sum(dest, count);
    return Status();
  }

  template <typename T> Checked<T> scalar() {
    T value;
    if (Status status = bytes(&value, sizeof value); !status.ok())
      return status;
    return value;
  }

  // A count that must be non-negative; a record of recordBytes each must fit in what is left.
  Checked<int> count(const char *what, std::uint64_t recordBytes) {
    const Checked<std::int32_t> n = scalar<std::int32_t>();
    if (!n.ok())
      return n.status();
    if (Status status = countFits(what, n.value(), recordBytes); !status.ok())
      return status;
    return n.value();
  }

  // Whether n, read as a count, is one: not negative, and with records of recordBytes each,
  // not more than the bytes left can hold.
  [[gnu::always_inline]] Status countFits(const char *what, std::int32_t n,
                                         std::uint64_t recordBytes) const {
    if (n < 0 || (recordBytes != 0 && static_cast<std::uint64_t>(n) > remaining_ / recordBytes))
      [[unlikely]] return countProblem(what, n);
    return Status();
  }

  // From here on every byte read is summed into checksum().
  void startChecksum() { summing_ = true; }
  std::uint32_t checksum() const { return crc_; }

private:
  [[gnu::cold]] Status countProblem(const char *what, std::int32_t n) const {
    if (n < 0)
      return corrupt(std::string(what) + " is " + std::to_string(n) + ", below 0");
    return corrupt(std::string(what) + " is " + std::to_string(n) + ", more than the remaining " +
                   std::to_string(remaining_) + " bytes can hold");
  }

  [[gnu::cold]] Status truncated(std::uint64_t wanted) const {
    return corrupt("the file ends early: " + std::to_string(wanted) + " bytes wanted, " +
                   std::to_string(remaining_) + " left");
  }

  // (libdeflate_crc32 restarts from 0 when given a null buffer, as an empty vector's data may be.)
  void sum(const void *bytes, std::uint64_t count) {
    if (summing_ && count > 0)
      crc_ = libdeflate_crc32(crc_, bytes, static_cast<std::size_t>(count));
  }

  std::istream &in_;
  std::uint64_t remaining_;
  bool summing_ = false;
  std::uint32_t crc_ = 0;
};

} // namespace model_format
