// A whole text output (a table, a JSON report, a picture) written to its path in one go, as every
// output file is (common/output_file.h): the path holds its old content or the whole new text.
#pragma once

#include <string>
#include <string_view>

#include "common/failure.h"

// ERR_OPEN_OUTPUT when the file cannot be created, ERR_FILE_WRITE when a write or the commit
// fails; the cause names what (e.g. "report file") and the path, and says why.
Status writeTextFile(const std::string &path, std::string_view text, const std::string &what);
