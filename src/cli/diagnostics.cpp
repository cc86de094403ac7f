#include "cli/diagnostics.h"

#include <cstdio>

namespace {

bool quietWarnings = false;

void printLine(const char *text) { std::fprintf(stderr, "norrigan: %s\n", text); }

} // namespace

void setQuiet(bool quiet) { quietWarnings = quiet; }

void warn(const char *text) {
  if (!quietWarnings)
    printLine(text);
}

void complain(const char *text) { printLine(text); }
