// gzip-compressed file contents, recognised by their first two bytes (1f 8b) whatever the file's
// name, and decompressed whole into the buffer form loadFile gives. One or more members in a row
// (as concatenated .gz files or block-compressed files are); every byte must belong to a member.
#pragma once

#include <cstddef>

#include "common/failure.h"
#include "expression/file_buffer.h"

bool isGzip(const char *bytes, std::size_t length);

// Decompresses bytes[0, length) into out (its LF and padding appended as loadFile does). Status: 0;
// ERR_DATA_CORRUPTED for a corrupt or truncated stream or bytes after the last member that are not
// one; ERR_OUT_OF_MEMORY when the text would exceed maxLength bytes or its buffer cannot be had.
// A failure leaves out unchanged; its cause is a sentence without the path.
Status gunzip(const char *bytes, std::size_t length, std::size_t maxLength, FileContents &out);
