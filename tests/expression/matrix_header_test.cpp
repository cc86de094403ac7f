// The checks of a matrix as a whole, which both readers make: the header line (its sample count or
// the line that refuses it), twin sample names, and the failures of the data part as a whole.
#include <gtest/gtest.h>

#include <string>

#include "common/status.h"
#include "expression/formats.h"
#include "expression/matrix_header.h"

namespace {

// Calls the matrix_header functions directly and compares the status code and the whole cause, so
// a changed word in an error line fails here. The headers are passed without their line break;
// readHeader also gets the file's size and whether a break follows, and returns the sample count
// or the refusal. Twin names are looked for by a separate call, refuseTwinSamples. No file is
// written: m.txt is just the name that the messages begin with.
TEST(MatrixHeader, CountsTheSamplesOrSaysWhyNot) {
  const std::string noSample = "m.txt line 1: the header names no sample, only a title cell; is "
                               "the file tab-delimited (not CSV, not spaces)?";
  struct Case {
    const char *what;
    std::string header;
    // Tells apart two cases with the same empty header: 0 bytes is an empty file, 20 bytes is a
    // file whose first line is blank.
    std::size_t fileBytes;
    bool breakFollows;
    int status;
    int samples;       // when accepted
    std::string cause; // when refused
  } cases[] = {
      {"two samples", "ID\tA\tB", 20, true, STATUS_OK, 2, ""},
      {"empty title cell", "\tA", 20, true, STATUS_OK, 1, ""},
      {"TAB runs", "ID\t\tA\t\t\tB", 20, true, STATUS_OK, 2, ""},
      {"empty file", "", 0, false, ERR_DATA_CORRUPTED, 0, "m.txt: the file is empty"},
      {"one line", "ID\tA", 4, false, ERR_DATA_CORRUPTED, 0,
       "m.txt: no line break, so no gene line"},
      {"zero byte", std::string("ID\tA\0B", 6), 20, true, ERR_DATA_CORRUPTED, 0,
       "m.txt line 1: a zero byte; is this a text file?"},
      {"TAB at the end", "ID\tA\t", 20, true, ERR_DATA_CORRUPTED, 0,
       "m.txt line 1: the header ends in a TAB, which names no sample"},
      {"title alone", "ID", 20, true, ERR_DATA_CORRUPTED, 0, noSample},
      {"commas", "ID,A,B", 20, true, ERR_DATA_CORRUPTED, 0, noSample},
      {"blank line first", "", 20, true, ERR_DATA_CORRUPTED, 0, noSample},
  };
  for (const Case &c : cases) {
    const Checked<int> read = matrix_header::readHeader("m.txt", c.header, c.fileBytes,
                                                        c.breakFollows);
    EXPECT_EQ(read.status().code(), c.status) << c.what;
    if (c.status == STATUS_OK)
      EXPECT_EQ(read.value(), c.samples) << c.what;
    else
      EXPECT_EQ(read.status().cause(), c.cause) << c.what;
  }
}

// A compressed or UTF-16 header is named for what it is, with what to do about it.
TEST(MatrixHeader, ForeignFilesAreNamed) {
  // The length, 10, is given because the text holds zero bytes, at which a plain literal would
  // end.
  const std::string utf16("\xff\xfeI\0D\0\t\0A\0", 10);
  const std::string foreign = foreignFormat(utf16.data(), utf16.size(), "m.txt");
  // With an empty description the last comparison would accept a bare "m.txt: " as the cause.
  ASSERT_FALSE(foreign.empty());
  // This header also contains zero bytes, so the foreign format has to be recognised before the
  // zero-byte check, or the cause would be the less helpful "a zero byte".
  const Checked<int> read = matrix_header::readHeader("m.txt", utf16, 40, true);
  EXPECT_EQ(read.status().code(), ERR_DATA_CORRUPTED);
  EXPECT_EQ(read.status().cause(), "m.txt: " + foreign);
}

TEST(MatrixHeader, RefusesASampleNamedTwice) {
  // An empty cause means that the header is accepted. Samples are numbered from 1 after the title
  // cell, and empty cells do not count: in "A\tB\t\tB" the title is A and the two B are samples 1
  // and 2. Names are compared whole, so "x" is no twin of "x y".
  struct Case {
    std::string header;
    std::string cause;
  } cases[] = {
      {"ID\tA\tB", ""},
      {"ID\t\tA\t\tB", ""},
      {"ID\tA\tB\tA", "m.txt line 1: samples 1 and 3 are both named A; name each column once"},
      {"A\tB\t\tB", "m.txt line 1: samples 1 and 2 are both named B; name each column once"},
      {"\tx y\tx\tx y", "m.txt line 1: samples 1 and 3 are both named x y; name each column once"},
  };
  for (const Case &c : cases) {
    const Status status = matrix_header::refuseTwinSamples("m.txt", c.header);
    EXPECT_EQ(status.code(), c.cause.empty() ? STATUS_OK : ERR_DATA_CORRUPTED) << c.header;
    EXPECT_EQ(status.cause(), c.cause) << c.header;
  }
}

TEST(MatrixHeader, FailuresOfTheWholeMatrix) {
  // Each status is built while the table is filled. A line number appears in the message as
  // passed, and too many gene lines is the one failure here that counts as out of memory, not
  // corrupt data.
  struct Case {
    Status status;
    int code;
    std::string cause;
  } cases[] = {
      {matrix_header::zeroByte("m.txt", 7), ERR_DATA_CORRUPTED,
       "m.txt line 7: a zero byte; is this a text file?"},
      {matrix_header::noGeneLine("m.txt"), ERR_DATA_CORRUPTED,
       "m.txt: no gene line after the header"},
      {matrix_header::tooManyGeneLines("m.txt"), ERR_OUT_OF_MEMORY,
       "m.txt: more gene lines than a matrix can hold"},
      {matrix_header::lineFailure("m.txt", 12, "what"), ERR_DATA_CORRUPTED, "m.txt line 12: what"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.status.code(), c.code) << c.cause;
    EXPECT_EQ(c.status.cause(), c.cause);
  }
}

} // namespace
