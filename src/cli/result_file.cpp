#include "cli/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/status.h"

namespace {

// Closes the descriptor on every path out of the writer.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd > 0)
      ::close(fd);
  }
};

} // namespace

int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples) {
  Descriptor out{::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600)};
  if (out.fd <= 0)
    return ERR_OPEN_OUTPUT;
  std::vector<char> line;
  for (int i = 0; i < nSamples; ++i) {
    // name, TAB, at most 11 characters of label, LF and the terminating zero.
    line.resize(std::strlen(names[i]) + 16);
    int length = std::snprintf(line.data(), line.size(), "%s\t%d\n", names[i], labels[i]);
    if (::write(out.fd, line.data(), static_cast<std::size_t>(length)) != length)
      return ERR_FILE_WRITE;
  }
  return STATUS_OK;
}
