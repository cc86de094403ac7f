// The result file of the command: one "name<TAB>label<LF>" line per sample, written as an
// OutputFile (mode 0600), so the path holds either its old content or every line.
#pragma once

#include <cstdint>

// STATUS_OK, ERR_OPEN_OUTPUT when the file cannot be created, ERR_FILE_WRITE when a write, the
// flush to disk, the close or the final rename fails (the old file then stays as it was).
int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples);
