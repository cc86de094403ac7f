// The command's lines on standard error: every warning goes through warn, which --quiet silences;
// complain is for the line that explains a failure (an unknown option, a corrupt gzip stream) and
// always prints. Each line starts with "norrigan: ". The status message itself stays on standard
// output (common/status.h).
#pragma once

void setQuiet(bool quiet);

void warn(const char *text);
void complain(const char *text);
