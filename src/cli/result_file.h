// The result file of the command: one "name<TAB>label<LF>" line per sample, created or emptied with
// mode 0600, each line written with one checked write call. The label is 1, -1 or 0, or for a
// model with class names the positive or negative class's name (0 stays 0).
#pragma once

#include <cstdint>

// STATUS_OK, ERR_OPEN_OUTPUT when the file cannot be opened, ERR_FILE_WRITE when a write is short
// or fails (the lines written before stay). classNames, when given, holds the names written for 1
// and for -1.
int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples, const char *const *classNames = nullptr);
