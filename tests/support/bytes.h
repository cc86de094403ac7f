// Little-endian bytes of a hand-made file (a model body, say), built field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Bytes {
  std::string data;
  Bytes &u8(std::uint8_t v) { return raw(&v, 1); }
  Bytes &i32(std::int32_t v) { return raw(&v, 4); }
  Bytes &f64(double v) { return raw(&v, 8); }
  Bytes &text(const std::string &s) {
    data += s;
    return *this;
  }
  Bytes &raw(const void *p, std::size_t n) {
    data.append(static_cast<const char *>(p), n);
    return *this;
  }
};
