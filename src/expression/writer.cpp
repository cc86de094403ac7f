// Each line is built in one buffer that grows to fit it, so no name or value length can overrun
// it.
#include "expression/writer.h"

#include <charconv>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/output_file.h"
#include "common/status.h"

namespace {

// Appends value as "%lf" prints it: fixed notation, six decimals ("inf", "-nan" and the like for
// values that are not finite). std::to_chars with a precision is defined to print what printf does.
void appendFixed(std::string &line, double value) {
  char text[400]; // -1.8e308 in fixed notation with six decimals takes 317 characters
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  line.append(text, result.ptr);
}

// A file whose first gene line starts with a double quote is read as R's quoted table, where a
// cell between quotes stands for its text without them ("" for one quote). Such a file quotes
// every name that would otherwise lose its quotes, so each name reads back as it was written.
bool readAsQuotedTable(const char *const *geneNames, int nGenes) {
  for (int g = 0; g < nGenes; ++g)
    if (geneNames[g])
      return geneNames[g][0] == '"';
  return false;
}

void appendName(std::string &line, const char *name, bool quotedTable) {
  const std::string_view text(name);
  if (!quotedTable || text.size() < 2 || text.front() != '"' || text.back() != '"') {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    line += c;
    if (c == '"')
      line += '"';
  }
  line += '"';
}

int writeLines(OutputFile &out, const double *const *samples, const char *const *sampleNames,
               const char *const *geneNames, int nSamples, int nGenes) {
  const bool quotedTable = readAsQuotedTable(geneNames, nGenes);
  std::string line;
  for (int k = 0; k < nSamples; ++k)
    if (sampleNames[k]) {
      line += '\t';
      appendName(line, sampleNames[k], quotedTable);
    }
  line += '\n';
  if (!out.write(line))
    return ERR_FILE_WRITE;
  for (int g = 0; g < nGenes; ++g) {
    if (!geneNames[g])
      continue;
    line.clear();
    appendName(line, geneNames[g], quotedTable);
    for (int k = 0; k < nSamples; ++k)
      if (sampleNames[k]) {
        line += '\t';
        appendFixed(line, samples[k][g]);
      }
    line += '\n';
    if (!out.write(line))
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
  OutputFile out;
  if (!out.open(path, 0600))
    return ERR_FILE_WRITE;
  int status;
  try {
    status = writeLines(out, samples, sampleNames, geneNames, nSamples, nGenes);
  } catch (const std::bad_alloc &) {
    status = ERR_OUT_OF_MEMORY;
  } catch (const std::length_error &) {
    status = ERR_OUT_OF_MEMORY;
  }
  if (status == STATUS_OK && !out.commit())
    status = ERR_FILE_WRITE;
  return status;
}
