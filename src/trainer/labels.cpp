#include "trainer/labels.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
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

// A text class for line where, or false with error set: not a number, no TAB.
bool readClass(const std::string &target, const std::string &where, LabelRow &row,
               std::string &error) {
  double number;
  if (parseTarget(target, number) || target.find('\t') != std::string::npos) {
    error = where + ": sample " + row.sample + ": target '" + target + "' is not a class name" +
            (target.find('\t') != std::string::npos ? " (it holds a TAB)" : " (it is a number)");
    return false;
  }
  row.className = target;
  return true;
}

// A whole number that a class of a numeric labels file may be: its text without sign or leading
// zeros ("+2" and "02" name class "2"), or an empty string.
std::string integerClass(double value) {
  constexpr double kLimit = 2147483647.0;
  if (value != std::trunc(value) || std::fabs(value) > kLimit)
    return "";
  return std::to_string(static_cast<long long>(value));
}

// Numeric targets other than ±1 make a labels file of integer classes when every target is a
// whole number and there are at least three: each row's class is then its number's text.
bool takeIntegerClasses(std::vector<LabelRow> &rows) {
  std::vector<std::string> distinct;
  for (const LabelRow &row : rows) {
    const std::string name = integerClass(row.target);
    if (name.empty())
      return false;
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end())
      distinct.push_back(name);
  }
  if (distinct.size() < 3)
    return false;
  for (LabelRow &row : rows)
    row.className = integerClass(row.target);
  return true;
}

} // namespace

int readLabelFile(const std::string &path, bool regression, std::vector<LabelRow> &rows,
                  std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return ERR_OPEN_INPUT;
  rows.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) { // opens as a stream, but holds no line
    error = path + ": is a folder, not a labels file";
    return ERR_DATA_CORRUPTED;
  }
  std::unordered_map<std::string, int> seen;
  bool textClasses = false;
  std::string notPlusMinusOne; // the first numeric target other than ±1 (its error)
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
    LabelRow row{text.substr(0, tab), 0, line, {}};
    std::string target = text.substr(tab + 1);
    if (rows.empty() && seen.empty())
      textClasses = !regression && !target.empty() && !parseTarget(target, row.target);
    if (textClasses) {
      if (!readClass(target, where, row, error))
        return ERR_DATA_CORRUPTED;
    } else if (!parseTarget(target, row.target) ||
               (!regression && row.target != 1 && row.target != -1)) {
      const std::string problem = where + ": sample " + row.sample + ": target '" + target +
                                  "' is not " + (regression ? "a number" : "+1 or -1");
      // A whole number may yet be one of three or more integer classes: decided at the end.
      const bool integer =
          !regression && parseTarget(target, row.target) && !integerClass(row.target).empty();
      if (!integer) {
        error = notPlusMinusOne.empty() ? problem : notPlusMinusOne;
        return ERR_DATA_CORRUPTED;
      }
      if (notPlusMinusOne.empty())
        notPlusMinusOne = problem;
    }
    if (auto [it, inserted] = seen.emplace(row.sample, line); !inserted) {
      error = where + ": sample " + row.sample + " is already listed on line " +
              std::to_string(it->second);
      return ERR_DATA_CORRUPTED;
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) {
    error = path + ": no sample<TAB>target line";
    return ERR_DATA_CORRUPTED;
  }
  if (!notPlusMinusOne.empty() && !takeIntegerClasses(rows)) {
    error = notPlusMinusOne;
    return ERR_DATA_CORRUPTED;
  }
  return STATUS_OK;
}

int assignClasses(std::vector<LabelRow> &rows, const std::string &positive,
                  std::vector<std::string> &classNames, std::string &error) {
  classNames.clear();
  std::vector<std::string> classes;
  for (const LabelRow &row : rows)
    if (!row.className.empty() &&
        std::find(classes.begin(), classes.end(), row.className) == classes.end())
      classes.push_back(row.className);
  if (classes.empty()) {
    if (positive.empty())
      return STATUS_OK;
    error = "--positive needs a labels file whose targets are class names";
    return ERR_BASE_PARAMETER;
  }
  if (classes.size() == 1) {
    error = "labels file names a single class, " + classes[0] + "; training needs two";
    return ERR_DATA_CORRUPTED;
  }
  if (classes.size() > 2) {
    if (!positive.empty()) {
      error = "--positive needs a labels file of two classes; this one has " +
              std::to_string(classes.size());
      return ERR_BASE_PARAMETER;
    }
    for (LabelRow &row : rows)
      row.target = static_cast<double>(std::find(classes.begin(), classes.end(), row.className) -
                                       classes.begin());
    classNames = std::move(classes);
    return STATUS_OK;
  }
  if (!positive.empty() && positive != classes[0] && positive != classes[1]) {
    error = "--positive " + positive + " is not a class of the labels file (" + classes[0] + ", " +
            classes[1] + ")";
    return ERR_BASE_PARAMETER;
  }
  if (positive == classes[1])
    std::swap(classes[0], classes[1]);
  for (LabelRow &row : rows)
    row.target = row.className == classes[0] ? 1 : -1;
  classNames = std::move(classes);
  return STATUS_OK;
}
