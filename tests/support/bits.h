// Test support: equality bit for bit, which tells +0 from -0 and compares NaNs by payload, for the
// exact paths whose results must not differ in a single bit.
#pragma once

#include <cstring>

#include "common/extended.h"

inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The 80 bits of an x87 value; the padding bytes of the type hold nothing.
inline bool sameBits(extended a, extended b) { return std::memcmp(&a, &b, 10) == 0; }
