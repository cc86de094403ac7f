/*
 * Recognises the layout of an expression table held in memory and rewrites R tables, CSV, GEO
 * series matrices and GCT into one tab-delimited matrix. matrixFormat judges by the first lines,
 * and rewriteAsPlainMatrix then picks the matching rewriter from kFormats. A rewriter walks the
 * text with TextLines, splits lines into Cells and appends them to a PlainText, whose finish swaps
 * the new buffer into the FileContents. The views taken during a rewrite point into the old
 * buffer, so the swap has to come last. The plainMatrix flag makes a second call do nothing.
 * foreignFormat stands apart: it looks at the leading bytes for compressed or UTF-16 input and
 * words the advice to the user.
 */
#include "expression/formats.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/status.h"
#include "expression/gene_lines.h"

namespace {

using Cells = std::vector<std::string>;

using gene_text::isBreak;

// The lines of text, without their breaks (LF, CR or CR LF), each with its 1-based number.
struct TextLines {
  const char *p;
  const char *end;
  std::size_t number = 0;

  // Moves p past the line and its break, so number is then the number of the line just returned.
  // "a\n" gives one line, with no empty line after the break. Blank lines are returned and
  // counted, which keeps the numbers in messages true to the file. Copying the struct copies the
  // position, so a copy can look ahead.
  bool next(std::string_view &line) {
    if (p >= end)
      return false;
    const char *stop = std::find_if(p, end, isBreak);
    line = std::string_view(p, static_cast<std::size_t>(stop - p));
    p = stop;
    // CR LF is one break of two bytes; counting it as two would add a blank line and shift the
    // line numbers.
    if (p < end)
      p += *p == '\r' && p + 1 < end && p[1] == '\n' ? 2 : 1;
    ++number;
    return true;
  }
};

// Returns a view into text, empty when no line qualifies. skip counts blank lines too: skip 1
// gives the first non-blank line from the second line on.
std::string_view firstLine(const char *text, std::size_t length, std::size_t skip = 0) {
  TextLines lines{text, text + length};
  std::string_view line;
  for (std::size_t i = 0; lines.next(line); ++i)
    if (i >= skip && !line.empty())
      return line;
  return {};
}



// Every TAB separates two cells: an empty cell stays a cell.
Cells tabCells(std::string_view line) {
  // The result has at least one cell, even for an empty line; "a\t\tb" gives "a", "" and "b".
  Cells cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // For the last cell tab is npos, and tab - start is still at least the length left, so substr
    // cuts at the end of the line.
    cells.push_back(unquote(line.substr(start, tab - start)));
    if (tab == std::string_view::npos)
      return cells;
    start = tab + 1;
  }
}

// The fields of a CSV line (RFC 4180: a quoted field may hold the separator and "" for a quote).
// false when a quote is left open at the end of the line.
bool csvCells(std::string_view line, char separator, Cells &cells) {
  // Starts with one empty field, so cells.back() is valid from the first character on and an empty
  // line counts as one field.
  cells.assign(1, "");
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes the separator is an ordinary character. Of a doubled quote one is kept and
      // the second skipped: "a ""b""",c gives the fields a "b" and c.
      if (c != '"')
        cells.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"')
        cells.back() += '"', ++i;
      else
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return !quoted;
}

bool isMissing(const std::string &cell) { return cell.empty() || cell == "null"; }

// 7,59: a number written with a decimal comma.
bool hasDecimalComma(const std::string &cell) {
  const std::size_t comma = cell.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == cell.size())
    return false;
  // The sign is stepped over, and the final test then asks for a digit before the comma: in
  // "-7,59" the comma is at 2, past digitsFrom 1, so it matches, while "-,5" has it at 1 and does
  // not. A second comma fails the digit test, so "1,234,567" is no match.
  const std::size_t digitsFrom = cell[0] == '-' || cell[0] == '+' ? 1 : 0;
  for (std::size_t i = digitsFrom; i < cell.size(); ++i)
    if (i != comma && (cell[i] < '0' || cell[i] > '9'))
      return false;
  return comma > digitsFrom;
}

std::string where(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// The plain matrix, written line by line.
class PlainText {
public:
  // The rewritten text can be longer than the source, since an empty cell grows to the two letters
  // NA. The extra eighth saves regrowing the string in common cases and is no limit.
  explicit PlainText(std::size_t expected) { out_.reserve(expected + expected / 8 + 64); }

  void header(const Cells &cells) { row(cells, false); }
  // A gene row: missing values become NA, which the readers count as no number.
  void row(const Cells &cells, bool values = true) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0)
        out_ += '\t';
      // The first cell is the gene's name and stays as it is, even when empty or "null"; header
      // passes values as false so that a sample's name is kept the same way.
      out_ += values && i > 0 && isMissing(cells[i]) ? std::string("NA") : cells[i];
    }
    out_ += '\n';
  }
  // Builds the layout FileContents promises: the text, one LF not counted in length, then the zero
  // padding for scanners that read ahead. When malloc fails, text keeps its old buffer. On success
  // reset releases that buffer, and views into it dangle from then on.
  Status finish(FileContents &text) {
    char *bytes = static_cast<char *>(std::malloc(out_.size() + 1 + kPaddingBytes));
    if (!bytes)
      return Status(ERR_OUT_OF_MEMORY, "out of memory for the rewritten matrix");
    std::memcpy(bytes, out_.data(), out_.size());
    bytes[out_.size()] = '\n';
    std::memset(bytes + out_.size() + 1, 0, kPaddingBytes);
    text.bytes.reset(bytes);
    text.length = out_.size();
    return Status();
  }

private:
  std::string out_;
};

Status corrupt(const std::string &problem) { return Status(ERR_DATA_CORRUPTED, problem); }

Status wrongCount(std::size_t line, std::size_t cells, std::size_t expected) {
  return corrupt(where(line) + std::to_string(cells) + " cells, expected " +
                 std::to_string(expected));
}

// A table whose header may be one cell short of its rows (the first column then holds the names),
// whose header's first cell may be empty, split by splitLine (which gives a line's cells or why they
// cannot be had).
template <typename Split>
Status rewriteTable(TextLines lines, Split splitLine, const char *format, PlainText &out,
                    std::size_t stopAt = 0) {
  std::string_view line;
  Cells header;
  while (header.empty() && lines.next(line)) {
    if (line.empty())
      continue;
    Checked<Cells> split = splitLine(line, lines.number);
    if (!split.ok())
      return split.status();
    header = std::move(*split);
  }
  if (header.empty())
    return corrupt(std::string("a ") + format + " without a header line");
  // The header is held back until the first row has been split, because only the row's cell count
  // shows whether the header lacks its first cell.
  bool headerWritten = false;
  while (lines.next(line) && (stopAt == 0 || lines.number < stopAt)) {
    if (line.empty())
      continue;
    Checked<Cells> split = splitLine(line, lines.number);
    if (!split.ok())
      return split.status();
    Cells &cells = *split;
    if (!headerWritten) {
      // With header "s1", "s2" and a first row of three cells, the header becomes "ID", "s1",
      // "s2". The count check below then holds this row and the later ones to the completed
      // header.
      if (cells.size() == header.size() + 1)
        header.insert(header.begin(), "ID");
      if (header.front().empty())
        header.front() = "ID";
      out.header(header);
      headerWritten = true;
    }
    if (cells.size() != header.size())
      return wrongCount(lines.number, cells.size(), header.size());
    out.row(cells);
  }
  if (!headerWritten)
    out.header(header); // the readers say that no gene line follows
  return Status();
}

Checked<Cells> tabSplit(std::string_view line, std::size_t) { return tabCells(line); }

Status rewriteRTable(const FileContents &text, PlainText &out) {
  return rewriteTable(TextLines{text.bytes.get(), text.bytes.get() + text.length}, tabSplit,
                      "R table", out);
}

Status rewriteCsv(const FileContents &text, PlainText &out) {
  const std::string_view head = firstLine(text.bytes.get(), text.length);
  // A comma in the first non-blank line decides for the comma; the semicolon is taken where that
  // line has none.
  const char separator = head.find(',') != std::string_view::npos ? ',' : ';';
  // The header may hold names that look like 7,59, so the decimal comma test starts after it. This
  // relies on rewriteTable splitting each non-blank line once, header first; split captures first
  // by reference, so the copy passed on shares it.
  bool first = true;
  const auto split = [&](std::string_view line, std::size_t number) -> Checked<Cells> {
    Cells cells;
    if (!csvCells(line, separator, cells))
      return corrupt(where(number) + "a quoted cell runs past the end of its line");
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Cells are joined with TABs in the rewritten matrix, so a TAB inside one would turn into an
      // extra column.
      if (cells[i].find('\t') != std::string::npos)
        return corrupt(where(number) + "a cell holds a TAB");
      if (!first && i > 0 && hasDecimalComma(cells[i]))
        return corrupt(where(number) + "'" + cells[i] +
                       "' has a decimal comma; export the matrix with a dot as decimal separator");
    }
    first = false;
    return cells;
  };
  return rewriteTable(TextLines{text.bytes.get(), text.bytes.get() + text.length}, split, "CSV",
                      out);
}

// The table between !series_matrix_table_begin and !series_matrix_table_end; every other line
// (the series' and samples' descriptions) is left out.
Status rewriteSeriesMatrix(const FileContents &text, PlainText &out) {
  TextLines lines{text.bytes.get(), text.bytes.get() + text.length};
  std::string_view line;
  // rfind with position 0 tests for a prefix. The loop uses up the marker line itself, so lines
  // stands at the table's header afterwards.
  while (lines.next(line) && line.rfind("!series_matrix_table_begin", 0) != 0) {
  }
  if (lines.p >= lines.end)
    return corrupt("a GEO series matrix without its !series_matrix_table_begin line");
  // The copy looks for the end marker before a row is converted, so a truncated file is refused
  // early. It carries the line count on, which lets rewriteTable compare endLine with its own
  // numbers.
  TextLines find = lines;
  // Lines are numbered from 1, so 0 can mean that no end marker was found.
  std::size_t endLine = 0;
  while (find.next(line))
    if (line.rfind("!series_matrix_table_end", 0) == 0) {
      endLine = find.number;
      break;
    }
  if (endLine == 0)
    return corrupt("no !series_matrix_table_end line: the series matrix is incomplete");
  return rewriteTable(lines, tabSplit, "GEO series matrix", out, endLine);
}

// GCT 1.2: "#1.2", "ROWS<TAB>COLUMNS", "Name<TAB>Description<TAB>samples...", rows of name,
// description and values. GCT 1.3: "#1.3", "ROWS<TAB>COLUMNS<TAB>ROW-FIELDS<TAB>COLUMN-FIELDS",
// "id<TAB>row fields...<TAB>samples...", a line per column field, then rows of id, row fields and
// values. The annotations are left out.
Status rewriteGct(const FileContents &text, PlainText &out) {
  TextLines lines{text.bytes.get(), text.bytes.get() + text.length};
  std::string_view line;
  lines.next(line);
  const bool v13 = line.rfind("#1.3", 0) == 0;
  if (!lines.next(line))
    return corrupt("a GCT file without its dimensions line");
  Cells dims = tabCells(line);
  std::vector<long> counts;
  for (const std::string &cell : dims) {
    long n = -1;
    const char *end = cell.data() + cell.size();
    const auto [stop, error] = std::from_chars(cell.data(), end, n);
    // The number must fill the cell: "12 " or an empty cell from a trailing TAB is refused, not
    // read as far as it goes.
    if (cell.empty() || error != std::errc() || stop != end || n < 0)
      return corrupt("line 2: GCT dimensions '" + std::string(line) + "' are not whole numbers");
    counts.push_back(n);
  }
  if (counts.size() != (v13 ? 4u : 2u))
    return corrupt(std::string("line 2: a GCT ") + (v13 ? "1.3" : "1.2") +
                   " dimensions line holds " + (v13 ? "4" : "2") + " numbers, not " +
                   std::to_string(counts.size()));
  // The number of leading columns before the first sample, the id included. For GCT 1.3 dimensions
  // 3, 4, 2, 1 it is 3, so a full header has 3 + 4 = 7 cells and one column-field line follows it.
  const std::size_t annotations = v13 ? static_cast<std::size_t>(counts[2]) + 1 : 2;
  const std::size_t columnFields = v13 ? static_cast<std::size_t>(counts[3]) : 0;
  // Keeps cell 0 and removes cells 1 to annotations - 1. tabCells gives at least one cell and
  // annotations is at least 1, so the range is valid; min keeps it inside a short line.
  const auto drop = [&](Cells cells) {
    cells.erase(cells.begin() + 1,
                cells.begin() + static_cast<std::ptrdiff_t>(std::min(annotations, cells.size())));
    return cells;
  };
  // Fewer cells than annotations would make the unsigned subtraction for samples wrap around.
  if (!lines.next(line) || tabCells(line).size() < annotations)
    return corrupt("a GCT file without its header line");
  const Cells header = tabCells(line);
  const std::size_t samples = header.size() - annotations;
  out.header(drop(header));
  // The declared count is only trusted as far as the file has lines.
  for (std::size_t field = 0; field < columnFields && lines.next(line); ++field) {
  }
  // Counts non-blank rows as they are written, for the comparison with the declared size once the
  // table has been read; a cut-off or padded file fails there.
  std::size_t rows = 0;
  while (lines.next(line)) {
    if (line.empty())
      continue;
    const Cells cells = tabCells(line);
    if (cells.size() != header.size())
      return wrongCount(lines.number, cells.size(), header.size());
    out.row(drop(cells));
    ++rows;
  }
  if (static_cast<long>(rows) != counts[0] || static_cast<long>(samples) != counts[1])
    return corrupt("the GCT dimensions line says " + std::to_string(counts[0]) + " rows and " +
                   std::to_string(counts[1]) + " samples; the table holds " +
                   std::to_string(rows) + " rows and " + std::to_string(samples) + " samples");
  return Status();
}

// substr cuts at the end of text, so a text shorter than the prefix compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

} // namespace

// Strips quotes only when both ends have one; otherwise the cell is returned unchanged, a lone
// quote included.
std::string unquote(std::string_view cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"')
    return std::string(cell);
  std::string out;
  for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
    out += cell[i];
    // Skips the second quote of a pair, so "a""b" gives a"b. The bound i + 2 keeps the closing
    // quote from being taken as half of a pair.
    if (cell[i] == '"' && cell[i + 1] == '"' && i + 2 < cell.size())
      ++i;
  }
  return out;
}

// The order of the tests matters. A GCT version line may have no TAB and would otherwise pass for
// plain. An empty text has no TAB either and leaves as plain, so header.front() below is reached
// with at least one character.
MatrixFormat matrixFormat(const char *text, std::size_t length) {
  const std::string_view head(text, std::min<std::size_t>(length, 4096));
  if (startsWith(head, "!Series_") || startsWith(head, "!Sample_") ||
      startsWith(head, "!series_matrix_table_begin"))
    return MatrixFormat::seriesMatrix;
  const std::string_view header = firstLine(text, length);
  // The last character other than a space or TAB must be at index 3, so the line is the
  // four-character version mark and nothing else but trailing blanks.
  if (header.find_last_not_of(" \t") == 3 && (startsWith(header, "#1.2") || startsWith(header, "#1.3")))
    return MatrixFormat::gct;
  if (header.find('\t') == std::string_view::npos)
    return header.find(',') != std::string_view::npos || header.find(';') != std::string_view::npos
               ? MatrixFormat::csv
               : MatrixFormat::plain;
  if (header.front() == '"')
    return MatrixFormat::rTable;
  const std::string_view row = firstLine(text, length, 1);
  // A gene line one cell longer than the header (its title cell and samples): R's layout.
  if (!row.empty() &&
      (row.front() == '"' || gene_text::cellsOf(row) == gene_text::headerSamples(header) + 2))
    return MatrixFormat::rTable;
  return MatrixFormat::plain;
}

namespace {

// Each format: its name in messages and how it becomes the plain matrix (none for the plain one).
struct FormatRow {
  MatrixFormat format;
  const char *name;
  Status (*rewrite)(const FileContents &text, PlainText &out);
};

// The plain row's rewriter is null and must not be called; rewriteAsPlainMatrix returns before it
// would be.
constexpr FormatRow kFormats[] = {
    {MatrixFormat::plain, "tab-delimited matrix", nullptr},
    {MatrixFormat::rTable, "R table", rewriteRTable},
    {MatrixFormat::seriesMatrix, "GEO series matrix", rewriteSeriesMatrix},
    {MatrixFormat::gct, "GCT", rewriteGct},
    {MatrixFormat::csv, "CSV", rewriteCsv},
};

// The result of find_if is used without a test for the end, so a new MatrixFormat value needs its
// row in kFormats.
const FormatRow &rowOf(MatrixFormat format) {
  return *std::find_if(std::begin(kFormats), std::end(kFormats),
                       [&](const FormatRow &row) { return row.format == format; });
}

} // namespace

const char *formatName(MatrixFormat format) { return rowOf(format).name; }

// On failure the text's bytes stay as they were, because the rewriters take it as const and finish
// replaces the buffer after its allocation has succeeded. The flag guards cells such as """a""":
// one unquoting gives "a" with its quotes, a second would lose them.
Status rewriteAsPlainMatrix(FileContents &text) {
  // A rewritten text is not told again: a cell unquoted once must not be unquoted twice.
  const MatrixFormat format = text.plainMatrix ? MatrixFormat::plain
                                               : matrixFormat(text.bytes.get(), text.length);
  if (format == MatrixFormat::plain) {
    text.plainMatrix = true;
    return Status();
  }
  PlainText out(text.length);
  if (Status status = rowOf(format).rewrite(text, out); !status.ok())
    return Status(status.code(), std::string(formatName(format)) + ": " + status.cause());
  Status status = out.finish(text);
  text.plainMatrix = status.ok();
  return status;
}

std::string foreignFormat(const char *bytes, std::size_t length, const std::string &path) {
  const std::string_view head(bytes, std::min<std::size_t>(length, 16));
  struct Magic {
    std::string_view bytes;
    const char *name;
    // The command up to the path, with its trailing space, since the path is appended directly.
    const char *undo;
  };
  // The xz mark ends in a zero byte, so its length is given; a plain C string would stop before
  // it.
  static constexpr Magic kCompressed[] = {
      {"BZh", "bzip2", "bunzip2 -k "},
      {std::string_view("\xFD" "7zXZ\0", 6), "xz", "unxz -k "},
      {"PK\x03\x04", "zip", "unzip "},
      {"\x28\xB5\x2F\xFD", "zstd", "unzstd "},
  };
  // "BZh" is printable and could begin an ordinary header, so bzip2 must also show its six further
  // bytes at offset 4, after the level digit.
  for (const Magic &magic : kCompressed)
    if (startsWith(head, magic.bytes) &&
        (magic.bytes != "BZh" || (head.size() >= 10 && head.substr(4, 6) == "1AY&SY")))
      return std::string("the file is ") + magic.name + "-compressed; decompress it first (" +
             magic.undo + path + "), or give it gzip-compressed or plain";
  const bool mark = startsWith(head, "\xFF\xFE") || startsWith(head, "\xFE\xFF");
  // Without a byte order mark, ASCII in UTF-16 shows as alternating zero bytes: "ID" is 49 00 44
  // 00 in little-endian order and 00 49 00 44 in big-endian.
  const bool wide = head.size() >= 4 && ((head[0] != 0 && head[1] == 0 && head[3] == 0) ||
                                         (head[0] == 0 && head[2] == 0 && head[1] != 0));
  if (mark || wide)
    return "the file is UTF-16 text; convert it to UTF-8 first: iconv -f UTF-16 -t UTF-8 " + path +
           " > " + path + ".utf8.txt";
  // Empty means that none of these signs was found, not that the bytes are a valid matrix.
  return "";
}
