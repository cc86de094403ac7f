// The result file of the command: one "name<TAB>label<LF>" line per sample, written as an
// OutputFile (mode 0600), so the path holds either its old content or every line. The label is 1,
// -1 or 0, or for a model with class names the positive or negative class's name (0 stays 0).
#pragma once

#include <cstdint>

// STATUS_OK, ERR_OPEN_OUTPUT when the file cannot be created, ERR_FILE_WRITE when a write, the
// flush to disk, the close or the final rename fails (the old file then stays as it was).
// classNames, when given, holds the names written for 1 and for -1.
int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples, const char *const *classNames = nullptr);
