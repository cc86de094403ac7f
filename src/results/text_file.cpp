/*
 * Opens, writes and commits one output in that order, stopping at the first failure and turning it
 * into a Status that carries the errno text.
 */
#include "results/text_file.h"

#include <cerrno>

#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"

Status writeTextFile(const std::string &path, std::string_view text, const std::string &what) {
  OutputFile file;
  if (!file.open(path, 0666))
    return Status(ERR_OPEN_OUTPUT, "cannot create " + what + " " + path + ": " + errorText(errno));
  if (!file.write(text) || !file.commit())
    return Status(ERR_FILE_WRITE, "cannot write " + what + " " + path + ": " + errorText(errno));
  return {};
}
