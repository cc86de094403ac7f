// loadFile reads a whole file into one heap buffer and stores an LF after its bytes, so the last
// line always ends with a line break; kPaddingBytes zero bytes follow for scanners that load
// sixteen bytes at a time. Up to the kernel's largest read (kMaxReadCall bytes) a regular file is
// read by one read call; larger files by calls of that size. A pipe, a FIFO or a socket (and "-",
// standard input) is read to its end instead. gzip-compressed contents are decompressed
// (expression/gzip.h), so callers always see the text.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "common/failure.h"
#include "expression/free_deleter.h"

// Linux delivers at most this many bytes per read call.
inline constexpr std::size_t kMaxReadCall = 0x7ffff000;

inline constexpr std::size_t kPaddingBytes = 64;

struct FileContents {
  std::unique_ptr<char[], FreeDeleter> bytes; // length bytes of the file, '\n', kPaddingBytes zeros
  std::size_t length = 0;
  bool plainMatrix = false; // rewriteAsPlainMatrix has run: the text is a plain matrix already
};

// Half the machine's memory: the most text a stream or a gzip file may deliver. A text that size
// could not be held beside the matrix it describes.
std::size_t defaultMaxLength();

// Status: 0; 18 when the file cannot be opened; 15 when its length cannot be taken, it is a
// directory, or the reads do not deliver exactly that length (a stream: a read fails); 14 when the
// buffer cannot be had, or a stream or decompressed text exceeds maxLength bytes; 20 for corrupt
// or truncated gzip data. A failure's line is "path: " and why ("no such file", "is a folder",
// the gzip fault, the exceeded limit, ...), and leaves out as it was.
Status loadFile(const char *path, FileContents &out, std::size_t maxReadCall = kMaxReadCall,
                std::size_t maxLength = defaultMaxLength());
