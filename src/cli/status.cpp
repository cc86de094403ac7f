/*
 * Prints a code's message through stdio, skipping fputs when the lookup gives null.
 */
#include "cli/status.h"

#include <cstdio>

#include "common/status.h"

void printStatus(std::uint32_t code) {
  if (const char *message = statusMessage(code))
    std::fputs(message, stdout);
}
