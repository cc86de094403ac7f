#include "cli/result_file.h"

#include <charconv>
#include <cstring>

#include "common/output_file.h"
#include "common/status.h"

int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples, const char *const *classNames) {
  OutputFile out;
  if (!out.open(path, 0600))
    return ERR_OPEN_OUTPUT;
  for (int i = 0; i < nSamples; ++i) {
    // At most 11 characters of label.
    char number[12];
    const char *label = number;
    std::size_t length = 0;
    if (classNames != nullptr && labels[i] != 0) {
      label = classNames[labels[i] > 0 ? 0 : 1];
      length = std::strlen(label);
    } else {
      length = static_cast<std::size_t>(
          std::to_chars(number, number + sizeof number, labels[i]).ptr - number);
    }
    if (!out.write(names[i], std::strlen(names[i])) || !out.write("\t", 1) ||
        !out.write(label, length) || !out.write("\n", 1))
      return ERR_FILE_WRITE; // the new file is removed, the old one stays
  }
  return out.commit() ? STATUS_OK : ERR_FILE_WRITE;
}
