// loadFile reads a whole file into one heap buffer and stores an LF after its bytes, so the last
// line always ends with a line break; kPaddingBytes zero bytes follow for scanners that load
// sixteen bytes at a time. Up to the kernel's largest read (kMaxReadCall bytes) the file is read by
// one read call; larger files by calls of that size.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "expression/free_deleter.h"

// Linux delivers at most this many bytes per read call.
inline constexpr std::size_t kMaxReadCall = 0x7ffff000;

inline constexpr std::size_t kPaddingBytes = 15;

struct FileContents {
  std::unique_ptr<char[], FreeDeleter> bytes; // length bytes of the file, '\n', kPaddingBytes zeros
  std::size_t length = 0;
};

// Status: 0; 18 when the file cannot be opened; 15 when its length cannot be taken, it is a
// directory, or the reads do not deliver exactly that length; 14 when the buffer cannot be had.
int loadFile(const char *path, FileContents &out, std::size_t maxReadCall = kMaxReadCall);
