// Each line is built in one buffer that grows to fit it, so no name or value length can overrun
// it, and is handed to a single write call.
#include "expression/writer.h"

#include <charconv>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "common/status.h"

namespace {

// Appends value as "%lf" prints it: fixed notation, six decimals ("inf", "-nan" and the like for
// values that are not finite). std::to_chars with a precision is defined to print what printf does.
void appendFixed(std::string &line, double value) {
  char text[400]; // -1.8e308 in fixed notation with six decimals takes 317 characters
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  line.append(text, result.ptr);
}

bool writeLine(int fd, const std::string &line) {
  return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

int writeLines(int fd, const double *const *samples, const char *const *sampleNames,
               const char *const *geneNames, int nSamples, int nGenes) {
  std::string line;
  for (int k = 0; k < nSamples; ++k)
    if (sampleNames[k]) {
      line += '\t';
      line += sampleNames[k];
    }
  line += '\n';
  if (!writeLine(fd, line))
    return ERR_FILE_WRITE;
  for (int g = 0; g < nGenes; ++g) {
    if (!geneNames[g])
      continue;
    line.assign(geneNames[g]);
    for (int k = 0; k < nSamples; ++k)
      if (sampleNames[k]) {
        line += '\t';
        appendFixed(line, samples[k][g]);
      }
    line += '\n';
    if (!writeLine(fd, line))
      return ERR_FILE_WRITE;
  }
  return STATUS_OK;
}

} // namespace

int writeExpressionFile(const char *path, const double *const *samples,
                        const char *const *sampleNames, const char *const *geneNames, int nSamples,
                        int nGenes) {
  if (!path || !samples || !sampleNames || !geneNames || nSamples <= 0 || nGenes <= 0)
    return ERR_INTERNAL;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return ERR_FILE_WRITE;
  int status;
  try {
    status = writeLines(fd, samples, sampleNames, geneNames, nSamples, nGenes);
  } catch (const std::bad_alloc &) {
    status = ERR_OUT_OF_MEMORY;
  } catch (const std::length_error &) {
    status = ERR_OUT_OF_MEMORY;
  }
  // A failed close can be the first report of a failed write.
  if (::close(fd) != 0 && status == STATUS_OK)
    status = ERR_FILE_WRITE;
  return status;
}
