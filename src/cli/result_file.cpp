#include "cli/result_file.h"

#include <charconv>
#include <cstring>

#include "common/output_file.h"
#include "common/status.h"

int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples) {
  OutputFile out;
  if (!out.open(path, 0600))
    return ERR_OPEN_OUTPUT;
  for (int i = 0; i < nSamples; ++i) {
    // A TAB, at most 11 characters of label and the LF.
    char label[16] = {'\t'};
    char *end = std::to_chars(label + 1, label + sizeof label - 1, labels[i]).ptr;
    *end++ = '\n';
    if (!out.write(names[i], std::strlen(names[i])) ||
        !out.write(label, static_cast<std::size_t>(end - label)))
      return ERR_FILE_WRITE; // the new file is removed, the old one stays
  }
  return out.commit() ? STATUS_OK : ERR_FILE_WRITE;
}
