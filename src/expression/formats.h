// Expression matrices as labs export them, recognised by their content (never by file name) and
// rewritten in memory as the plain tab-delimited matrix both readers take: R's write.table (a
// header one cell short, or quoted names), GEO series-matrix files (the table between its begin
// and end markers), GCT 1.2 and 1.3 (version and dimensions lines, annotation columns dropped) and
// CSV. Their empty and "null" value cells become "NA". The plain matrix is never rewritten: its
// text goes to the readers as loaded. foreignFormat names compressed and UTF-16 files that are
// no text the readers can take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "expression/file_buffer.h"

enum class MatrixFormat { plain, rTable, seriesMatrix, gct, csv };

// A cell without the double quotes that R, spreadsheets and CSV put around text ("" inside stands
// for one quote); any other cell as it is.
std::string unquote(std::string_view cell);

// The format of a matrix whose text starts with these bytes (at least its first line, and the
// second when there is one, for R's short header). A text that fits no other format is plain.
MatrixFormat matrixFormat(const char *text, std::size_t length);

// The format's name, for messages and --help ("R table", "GEO series matrix", ...).
const char *formatName(MatrixFormat format);

// Rewrites text (as loadFile gave it) into the plain matrix when it holds another format; plain
// text is left alone. Status 0; 20 (the cause a sentence without the path) when the file does
// not keep its format's rules: a GCT whose dimensions disagree with its table, a series matrix
// without its end marker, CSV lines of different lengths or with decimal commas; 14 when memory
// for the rewritten text cannot be had. A text rewritten once (text.plainMatrix) is left alone.
Status rewriteAsPlainMatrix(FileContents &text);

// What a file that starts with these bytes is when it is compressed (bzip2, xz, zip, zstd) or
// UTF-16, with what to do about it (path is named in the command to run); empty for anything
// else.
std::string foreignFormat(const char *bytes, std::size_t length, const std::string &path);
