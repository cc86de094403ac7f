// Conversion of one expression-matrix cell to a double, exactly as sscanf("%lf") converts the same
// zero-terminated text in the C locale; a cell with no numeric prefix gives 0.0. The cell must be
// zero-terminated at cell[length]: the exact fallback reads up to that zero byte.
#pragma once

#include <cstddef>

double convertCell(const char *cell, std::size_t length);
