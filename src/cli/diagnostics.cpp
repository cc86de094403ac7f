/*
 * Puts the command's prefix on a message and writes it to standard error, dropping warnings while
 * one shared flag is set.
 */
#include "cli/diagnostics.h"

#include <cstdio>

namespace {

bool quietWarnings = false;

void printLine(const char *text) { std::fprintf(stderr, "%s\n", commandLine(text).c_str()); }

} // namespace

std::string commandLine(const std::string &text) { return "norrigan: " + text; }

void setQuiet(bool quiet) { quietWarnings = quiet; }

void warn(const char *text) {
  if (!quietWarnings)
    printLine(text);
}

void complain(const char *text) { printLine(text); }
