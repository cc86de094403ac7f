// The command's lines on standard error: every warning goes through warn, which --quiet silences;
// complain is for the line that explains a failure (an unknown option, a corrupt gzip stream) and
// always prints. Each line starts with "norrigan: ". The status message itself stays on standard
// output (common/status.h).
#pragma once

#include <string>

void setQuiet(bool quiet);

// The line as the command prints it: "norrigan: " and the text.
std::string commandLine(const std::string &text);

void warn(const char *text);
void complain(const char *text);
