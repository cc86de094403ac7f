/*
 * Checks the text statusMessage returns for a code: null where there is none, otherwise a string
 * with a fixed opening.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/status.h"

TEST(StatusMessage, CodesWithoutMessagePrintNothing) {
  for (std::uint32_t code : {0u, 32u, 37u, 0xFFFFFFFFu})
    EXPECT_EQ(statusMessage(code), nullptr) << code;
}

TEST(StatusMessage, KeepsTheTableBytes) {
  EXPECT_STREQ(statusMessage(1), "\n    Error! \n");
  EXPECT_STREQ(statusMessage(29),
               "\n    Error!  Random Number Generator Seed : Invalid or Missing parameter.\n");
  EXPECT_STREQ(statusMessage(13), "\n    Error! Invalid base parameter. Refer to syntax\n\n\n");
  for (std::uint32_t code = 1; code <= 36; ++code) {
    if (code == 32)
      continue;
    const char *m = statusMessage(code);
    ASSERT_NE(m, nullptr) << code;
    // The prefix is 11 characters long: a newline, four blanks and the six of "Error!". The
    // assertion above keeps a null pointer from reaching strncmp.
    EXPECT_EQ(std::strncmp(m, "\n    Error!", 11), 0) << code;
    EXPECT_EQ(std::strchr(m, '%'), nullptr) << code;
  }
}
