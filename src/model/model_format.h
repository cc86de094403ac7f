// The model file's format constants that its reader and its writer share (model/model_file.cpp,
// model/model_metadata.cpp). A file is comment lines (each starting with '#': the four header
// lines, then the metadata lines of model/model_metadata.h), then a little-endian binary body:
// two flag bytes (regression, sparse), the int32 kernel type and the kernel's parameters, the
// int32 support vector count and dimension, the double bias, and one record per support vector
// (a one-vs-one body: model/one_vs_one.h).
#pragma once

#include <cstddef>

namespace model_format {

// The bytes a comment line or a text parameter may hold before its newline.
inline constexpr std::size_t kMaxLineBytes = 999;

// The first header line's text, after "# ".
inline constexpr const char *kBanner = "Maranth II V1.77 [Corvale]";

} // namespace model_format
