// Test support: what the commands print as fixed text, for end-to-end tests that compare standard
// output byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "common/status.h"

// The fixed message of a status code.
inline std::string message(int status) { return statusMessage(static_cast<std::uint32_t>(status)); }

// norrigan's usage text: seven lines, each padded with blanks as scripts have always seen it.
inline std::string usageText() {
  return "Syntax  :" + std::string(69, ' ') + "\n" +
         "       norrigan ModelFile IndexFile ResultFile" + std::string(38, ' ') + "\n" +
         std::string(78, ' ') + "\n" + "Base Parameters :" + std::string(61, ' ') + "\n" +
         "       ModelFile      : The generated model file created by Zerl" + std::string(14, ' ') +
         "\n" + "       InputFile      : The gene expression file (in zerl2 format) to predict.\n" +
         "       ResultFile     : The output prediction file" + std::string(28, ' ') + "\n";
}
