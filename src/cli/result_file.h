// The result of the command: one "name<TAB>label<LF>" line per sample. The label is 1, -1 or 0, or
// for a model with class names the positive or negative class's name (0 stays 0). With decision
// values a third column holds each sample's value, the shortest text that reads back as the same
// double: "name<TAB>label<TAB>value<LF>".
#pragma once

#include <cstdint>

// classNames, when given, holds the names written for 1 and for -1; values, when given, one
// decision value per sample.
// Written as an OutputFile (mode 0600), so the path holds either its old content or every line.
// STATUS_OK, ERR_OPEN_OUTPUT when the file cannot be created, ERR_FILE_WRITE when a write, the
// flush to disk, the close or the final rename fails (the old file then stays as it was).
int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples, const char *const *classNames = nullptr,
                    const double *values = nullptr);

// The same lines written to an open descriptor (standard output for "-"); STATUS_OK or
// ERR_FILE_WRITE.
int writeResultLines(int fd, const char *const *names, const std::int32_t *labels, int nSamples,
                     const char *const *classNames = nullptr, const double *values = nullptr);
