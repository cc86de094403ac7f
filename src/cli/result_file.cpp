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
                    int nSamples, const char *const *classNames) {
  Descriptor out{::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600)};
  if (out.fd <= 0)
    return ERR_OPEN_OUTPUT;
  std::vector<char> line;
  for (int i = 0; i < nSamples; ++i) {
    char number[12];
    std::snprintf(number, sizeof number, "%d", labels[i]);
    const char *label = classNames && labels[i] != 0 ? classNames[labels[i] > 0 ? 0 : 1] : number;
    // name, TAB, label, LF and the terminating zero.
    line.resize(std::strlen(names[i]) + std::strlen(label) + 3);
    int length = std::snprintf(line.data(), line.size(), "%s\t%s\n", names[i], label);
    if (::write(out.fd, line.data(), static_cast<std::size_t>(length)) != length)
      return ERR_FILE_WRITE;
  }
  return STATUS_OK;
}
