// The checks both matrix readers (ExpressionMatrix, expression/reader.h, and MatrixStream,
// expression/matrix_stream.h) make of a matrix as a whole: its header line, and the failures of its
// data part that no single gene line tells. Each failure is one line that starts with the path, so
// both readers refuse a file in the same words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace matrix_header {

// The header line of a file of fileBytes bytes, without its line break; breakFollows is false when
// no line break ends it (the file is that one line). Its sample count, or the failure: an empty
// file, a file of one line, a compressed or UTF-16 file, a zero byte, a TAB at the header's end, no
// sample after the title cell, more samples than a matrix can hold.
Checked<int> readHeader(const char *path, std::string_view header, std::size_t fileBytes,
                        bool breakFollows);

// A sample named twice in the header: once per read, as a later pass reads the same header.
Status refuseTwinSamples(const char *path, std::string_view header);

// A fault of the 1-based line: "path line N: what".
Status lineFailure(const char *path, std::size_t line, const std::string &what);
// A zero byte in the line: the file is no text.
Status zeroByte(const char *path, std::size_t line);
// A header with nothing after it.
Status noGeneLine(const char *path);
// More gene lines than an int counts.
Status tooManyGeneLines(const char *path);

} // namespace matrix_header
