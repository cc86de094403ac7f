// Test support: the lines of a command's text output, and its tab-separated tables as rows of
// cells, for tests that read result files, tables and model headers.
#pragma once

#include <sstream>
#include <string>
#include <vector>

// Every line of text, without its newline.
inline std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Every line of text split at its TABs.
inline std::vector<std::vector<std::string>> rowsOf(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string &line : linesOf(text)) {
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');)
      rows.back().push_back(cell);
  }
  return rows;
}
