// The model file's format constants that its reader and its writer share (model/model_file.cpp,
// model/model_metadata.cpp): one place says how long a line may be.
#pragma once

#include <cstddef>

namespace model_format {

// The bytes a comment line or a text parameter may hold before its newline.
inline constexpr std::size_t kMaxLineBytes = 999;

} // namespace model_format
