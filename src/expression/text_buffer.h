// A growing buffer for a text that becomes a FileContents: room is always kept for the line break
// and the zero padding loadFile promises after the text (expression/file_buffer.h), and large
// buffers get the huge-page hint, since they are filled right after they grow.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/huge_pages.h"
#include "expression/file_buffer.h"

class TextBuffer {
public:
  // Grows (or first allocates) to hold capacity bytes of text; false when memory is out, the text
  // so far then kept.
  bool reserve(std::size_t capacity) {
    void *grown = std::realloc(bytes_.get(), capacity + 1 + kPaddingBytes);
    if (grown == nullptr)
      return false;
    adviseHugePages(grown, capacity);
    static_cast<void>(bytes_.release());
    bytes_.reset(static_cast<char *>(grown));
    capacity_ = capacity;
    return true;
  }
  std::size_t capacity() const { return capacity_; }
  char *at(std::size_t offset) { return bytes_.get() + offset; }
  // Hands the first length bytes over as loadFile gives a text.
  void finish(std::size_t length, FileContents &out) {
    bytes_[length] = '\n';
    std::memset(bytes_.get() + length + 1, 0, kPaddingBytes);
    out.bytes = std::move(bytes_);
    out.length = length;
    capacity_ = 0;
  }

private:
  std::unique_ptr<char[], FreeDeleter> bytes_;
  std::size_t capacity_ = 0;
};
