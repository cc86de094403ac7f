// printStatus: writes the message of a status code to the buffered standard output, exactly as the
// table holds it (no code number, no extra line break, no flush). Codes without a message print
// nothing.
#pragma once

#include <cstdint>

void printStatus(std::uint32_t code);
