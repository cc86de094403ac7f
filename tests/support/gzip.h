// Test support: gzip members made in memory (libdeflate, the library the reader decompresses with).
#pragma once

#include <libdeflate.h>

#include <string>

// text as one gzip member at the given compression level.
inline std::string gzipMember(const std::string &text, int level = 6) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  std::string member(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  member.resize(
      libdeflate_gzip_compress(c, text.data(), text.size(), member.data(), member.size()));
  libdeflate_free_compressor(c);
  return member;
}
