// Numbers as the files and lines of this system write them: a double as the shortest text that
// reads back (strtod, from_chars) as the same double, bit for bit.
#pragma once

#include <charconv>
#include <string>

inline std::string shortestText(double value) {
  char text[32]; // the shortest round-trip form takes at most 24 characters
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}
