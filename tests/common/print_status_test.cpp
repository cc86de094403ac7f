/*
 * Checks the exact bytes printStatus sends to the standard streams for a status code. A helper
 * captures both streams around a single call and returns the two texts, and a table pairs codes
 * with the text expected. One test walks the table and wants the text on standard output and
 * nothing on standard error; the other takes codes absent from the table and wants both streams
 * empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/status.h"

namespace {

// What printStatus(code) writes on standard output and on standard error.
std::pair<std::string, std::string> printed(std::uint32_t code) {
  // Both captures must be running before the call, and each is ended by its GetCaptured call
  // below: googletest allows one active capture per stream, so one left open would break the next
  // call of this helper.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  printStatus(code);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {out, err};
}

struct Message {
  // The codes run from 1 to 36 without 32, which has no message and is tested with the silent
  // codes below.
  std::uint32_t code;
  const char *text;
};

// The table as users see it, spelling and blanks included.
const Message kMessages[] = {
    {1, "\n    Error! \n"},
    {2, "\n    Error! Unknown filter name\n"},
    {3, "\n    Error! Top cut filter : Invalid or Missing parameter.\n"},
    {4, "\n    Error! Sample Exclusion filter : Invalid or Missing parameter.\n"},
    {5, "\n    Error! Gene Exclusion filter : Invalid or Missing parameter.\n"},
    {6, "\n    Error! Sample threashold filter : Invalid or Missing parameter.\n"},
    {7, "\n    Error! Gene threashold filter : Invalid or Missing parameter.\n"},
    {8, "\n    Error! N-fold filter : Invalid or Missing parameter.\n"},
    {9, "\n    Error! Stadardization filter : Invalid or Missing parameter.\n"},
    {10,
     "\n    Error! Index management option is missing a parameter (Inputfiles, Outputfiles).\n"},
    {11, "\n    Error! Data Format : Unknown data format.\n"},
    {12, "\n    Error! Command line contains a lost token. Refer to syntax\n\n\n"},
    {13, "\n    Error! Invalid base parameter. Refer to syntax\n\n\n"},
    {14, "\n    Error! Out of memory.\n"},
    {15, "\n    Error! Cannot read from a file.\n"},
    {16, "\n    Error! Cannot write into a file.\n"},
    {17, "\n    Error! Internal error, cannot proceed.\n"},
    {18, "\n    Error! Cannot open input file.\n"},
    {19, "\n    Error! Cannot open output file.\n"},
    {20, "\n    Error! The given intput datafile is currupted.\n"},
    {21, "\n    Error! The given index file is currupted.\n"},
    {22, "\n    Error! The traning algorithm cannot converge to a solution. Aborting execution.\n"},
    {23, "\n    Error! The training model we are trying to save is empty.\n"},
    {24, "\n    Error! The specied SVM kernel type is unknown.\n"},
    {25, "\n    Error! Cannot create the output folder.\n"},
    {26, "\n    Error! The current LOO case is out of bounds.\n"},
    {27, "\n    Error! Gene selection : Invalid or Missing parameter.\n"},
    {28, "\n    Error! Top sel filter : Invalid or Missing parameter.\n"},
    {29, "\n    Error!  Random Number Generator Seed : Invalid or Missing parameter.\n"},
    {30, "\n    Error! The recursion algorithm is missing from the command line.\n"},
    {31, "\n    Error! The proposed gene selection exceeds the available genes.\n"},
    {33, "\n    Error! The proposed learning algorithm is not allowed  in this context.\n"},
    {34, "\n    Error! The proposed learning epsilon is invalid.\n"},
    {35, "\n    Error! The proposed number of iteration is invalid.\n"},
    {36, "\n    Error! The proposed Gene selection ration is invalid.\n"},
};

TEST(PrintStatus, WritesEachMessageByteForByteToStandardOutput) {
  for (const Message &m : kMessages) {
    const auto [out, err] = printed(m.code);
    // The left side is a std::string, so this compares contents, not pointers, and a lost blank or
    // newline fails.
    EXPECT_EQ(out, m.text) << "code " << m.code;
    EXPECT_EQ(err, "") << "code " << m.code;
  }
}

TEST(PrintStatus, CodesWithoutMessageWriteNothing) {
  // The edges of the table: 0 lies just below it, 32 is the gap inside, 37 is the first code past
  // the end, and -1 converts to 4294967295, the largest code.
  for (std::uint32_t code : {0u, 32u, 37u, 1000u, static_cast<std::uint32_t>(-1)}) {
    const auto [out, err] = printed(code);
    EXPECT_EQ(out, "") << code;
    EXPECT_EQ(err, "") << code;
  }
}

} // namespace
