#include "trainer/labels.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <unordered_map>

#include "common/status.h"

namespace {

// The whole text must be one finite number.
bool parseTarget(const std::string &text, double &value) {
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

} // namespace

int readLabelFile(const std::string &path, bool regression, std::vector<LabelRow> &rows,
                  std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return ERR_OPEN_INPUT;
  rows.clear();
  std::unordered_map<std::string, int> seen;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (!text.empty() && text.back() == '\r')
      text.pop_back();
    if (text.empty())
      continue;
    std::size_t tab = text.find('\t');
    std::string where = "labels file line " + std::to_string(line);
    if (tab == std::string::npos) {
      error = where + ": expected sample<TAB>target";
      return ERR_DATA_CORRUPTED;
    }
    LabelRow row{text.substr(0, tab), 0, line};
    std::string target = text.substr(tab + 1);
    if (!parseTarget(target, row.target) || (!regression && row.target != 1 && row.target != -1)) {
      error = where + ": sample " + row.sample + ": target '" + target + "' is not " +
              (regression ? "a number" : "+1 or -1");
      return ERR_DATA_CORRUPTED;
    }
    if (auto [it, inserted] = seen.emplace(row.sample, line); !inserted) {
      error = where + ": sample " + row.sample + " is already listed on line " +
              std::to_string(it->second);
      return ERR_DATA_CORRUPTED;
    }
    rows.push_back(std::move(row));
  }
  return STATUS_OK;
}
