#include "expression/labels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "common/posix_file.h"
#include "common/status.h"
#include "expression/formats.h"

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

// A text class for line where; refused when it is a number or holds a TAB.
Status readClass(const std::string &target, const std::string &where, LabelRow &row) {
  double number;
  if (parseTarget(target, number) || target.find('\t') != std::string::npos) {
    return Status(
        ERR_DATA_CORRUPTED,
        where + ": sample " + row.sample + ": target '" + target + "' is not a class name" +
            (target.find('\t') != std::string::npos ? " (it holds a TAB)" : " (it is a number)"));
  }
  row.className = target;
  return {};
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

// The name's letters in lower case, without blanks around it.
std::string folded(const std::string &name) {
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  const std::size_t last = name.find_last_not_of(" \t");
  std::string out = name.substr(first, last - first + 1);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Two class names that differ only by case or blanks around them are one class mistyped: "ALL"
// and "all", "AML" and "AML ".
Status refuseNearTwins(const std::vector<LabelRow> &rows) {
  std::unordered_map<std::string, const LabelRow *> byFolded;
  for (const LabelRow &row : rows) {
    if (row.className.empty())
      continue;
    auto [it, inserted] = byFolded.emplace(folded(row.className), &row);
    if (!inserted && it->second->className != row.className) {
      return Status(ERR_DATA_CORRUPTED, "labels file line " + std::to_string(row.line) +
                                            ": sample " + row.sample + ": class '" + row.className +
                                            "' differs from class '" + it->second->className +
                                            "' (line " + std::to_string(it->second->line) +
                                            ") only by case or blanks; write one class one way");
    }
  }
  return {};
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr const char *kTwoNumbersHint =
    " (write two classes as +1/-1, or by name such as ALL and AML)";

// A line of the file, without its line break (a CR before the LF goes too). number is 1-based.
struct TextLine {
  int number;
  std::string text;
};

std::vector<TextLine> linesOf(const std::string &text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back({number, std::move(line)});
  }
  return lines;
}

// The lines that hold something: not blank, not a '#' comment.
std::vector<TextLine> contentLines(const std::string &text) {
  std::vector<TextLine> lines = linesOf(text);
  std::erase_if(lines,
                [](const TextLine &line) { return line.text.empty() || line.text.front() == '#'; });
  return lines;
}

bool inMatrix(const LabelContext &matrix, const std::string &sample) {
  for (int k = 0; k < matrix.nSamples; ++k)
    if (sample == matrix.sampleNames[k])
      return true;
  return false;
}

// A first line of column titles: its sample is no column of the matrix, its target is no number
// and no later line's target. sample and target get its cells.
bool isHeader(const std::vector<TextLine> &lines, const LabelContext &matrix, std::string &sample,
              std::string &target) {
  if (matrix.nSamples == 0 || lines.size() < 2)
    return false;
  const std::string &first = lines.front().text;
  const std::size_t tab = first.find('\t');
  if (tab == std::string::npos)
    return false;
  sample = unquote(first.substr(0, tab));
  target = unquote(first.substr(tab + 1));
  double number;
  if (inMatrix(matrix, sample) || target.empty() || parseTarget(target, number))
    return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t t = lines[i].text.find('\t');
    if (t != std::string::npos && unquote(lines[i].text.substr(t + 1)) == target)
      return false;
  }
  return true;
}

// The text split at blanks (spaces and TABs).
std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
      ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t')
      ++j;
    if (j > i)
      out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool isCount(const std::string &word) {
  return !word.empty() && word.size() <= 9 &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first line of a CLS file: the number of samples, of classes, and 1.
bool isClsCounts(const std::string &line) {
  const std::vector<std::string> w = words(line);
  return w.size() == 3 && isCount(w[0]) && isCount(w[1]) && w[2] == "1";
}

// A CLS file: "N K 1", "# name name ...", then N classes (indices into the names, or the names
// themselves), one per matrix column in order.
Status readClsLabels(const std::string &path, const std::string &text, const LabelContext &matrix,
                     std::vector<LabelRow> &rows) {
  std::vector<std::string> lines; // every line but blank ones ('#' too): a CLS file has three
  for (TextLine &line : linesOf(text))
    if (!words(line.text).empty())
      lines.push_back(std::move(line.text));
  if (lines.size() != 3 || !isClsCounts(lines[0]) || lines[1].front() != '#') {
    return Status(ERR_DATA_CORRUPTED,
                  path + ": a CLS labels file has three lines (counts, '# class names', classes)");
  }
  const std::vector<std::string> counts = words(lines[0]);
  const int nSamples = std::stoi(counts[0]);
  const int nClasses = std::stoi(counts[1]);
  if (matrix.nSamples == 0) {
    return Status(ERR_DATA_CORRUPTED,
                  path + ": a CLS labels file needs the matrix whose columns it labels");
  }
  std::vector<std::string> names = words(lines[1].substr(1));
  const std::vector<std::string> classes = words(lines[2]);
  if (nSamples != matrix.nSamples || static_cast<int>(classes.size()) != nSamples) {
    return Status(ERR_DATA_CORRUPTED, path + ": the CLS file labels " + std::to_string(nSamples) +
                                          " samples (" + std::to_string(classes.size()) +
                                          " on line 3); the matrix has " +
                                          std::to_string(matrix.nSamples));
  }
  if (static_cast<int>(names.size()) != nClasses) {
    return Status(ERR_DATA_CORRUPTED, path + ": the CLS file declares " + std::to_string(nClasses) +
                                          " classes and names " + std::to_string(names.size()));
  }
  rows.clear();
  for (int k = 0; k < nSamples; ++k) {
    LabelRow row{matrix.sampleNames[k], 0, 3, classes[k]};
    if (isCount(classes[k]) && std::stoi(classes[k]) < nClasses)
      row.className = names[std::stoi(classes[k])];
    rows.push_back(std::move(row));
  }
  return refuseNearTwins(rows);
}

// The rows of a labels file, and its notice.
Status readLabelRows(const std::string &path, bool regression, const LabelContext &matrix,
                     LabelFile &file) {
  std::vector<LabelRow> &rows = file.rows;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return Status(ERR_OPEN_INPUT,
                  "cannot open labels file " + path + ": " + whyUnreadable(path.c_str()));
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) { // opens as a stream, but holds no line
    return Status(ERR_DATA_CORRUPTED, path + ": is a folder, not a labels file");
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return Status(ERR_FILE_READ, path + ": cannot be read");
  }
  if (const std::string foreign = foreignFormat(text.data(), text.size(), path); !foreign.empty()) {
    return Status(ERR_DATA_CORRUPTED, path + ": " + foreign);
  }
  if (text.rfind(kUtf8Mark, 0) == 0)
    text.erase(0, kUtf8Mark.size());
  std::vector<TextLine> lines = contentLines(text);
  if (!lines.empty() && isClsCounts(lines.front().text)) {
    if (regression) {
      return Status(ERR_DATA_CORRUPTED,
                    path +
                        ": a CLS labels file holds classes; regression needs a number per sample");
    }
    return readClsLabels(path, text, matrix, rows);
  }
  if (std::string sample, target; isHeader(lines, matrix, sample, target)) {
    file.notice = "labels file line " + std::to_string(lines.front().number) + " (" + sample +
                  ", " + target +
                  ") is taken as a header: its sample is not in the matrix and its target "
                  "names no class";
    lines.erase(lines.begin());
  }

  std::unordered_map<std::string, int> seen;
  bool textClasses = false;
  std::string notPlusMinusOne; // the first numeric target other than ±1 (its error)
  for (const TextLine &content : lines) {
    const int line = content.number;
    const std::size_t tab = content.text.find('\t');
    std::string where = "labels file line " + std::to_string(line);
    if (tab == std::string::npos) {
      return Status(ERR_DATA_CORRUPTED, where + ": expected sample<TAB>target");
    }
    LabelRow row{unquote(content.text.substr(0, tab)), 0, line, {}};
    std::string target = unquote(content.text.substr(tab + 1));
    if (rows.empty() && seen.empty())
      textClasses = !regression && !target.empty() && !parseTarget(target, row.target);
    if (textClasses) {
      if (Status status = readClass(target, where, row); !status.ok())
        return status;
    } else if (!parseTarget(target, row.target) ||
               (!regression && row.target != 1 && row.target != -1)) {
      const std::string problem = where + ": sample " + row.sample + ": target '" + target +
                                  "' is not " + (regression ? "a number" : "+1 or -1");
      // A whole number may yet be one of three or more integer classes: decided at the end.
      const bool integer =
          !regression && parseTarget(target, row.target) && !integerClass(row.target).empty();
      if (!integer) {
        return Status(ERR_DATA_CORRUPTED, notPlusMinusOne.empty() ? problem : notPlusMinusOne);
      }
      if (notPlusMinusOne.empty())
        notPlusMinusOne = problem;
    }
    if (auto [it, inserted] = seen.emplace(row.sample, line); !inserted) {
      return Status(ERR_DATA_CORRUPTED, where + ": sample " + row.sample +
                                            " is already listed on line " +
                                            std::to_string(it->second));
    }
    rows.push_back(std::move(row));
  }
  if (rows.empty()) {
    return Status(ERR_DATA_CORRUPTED, path + ": no sample<TAB>target line");
  }
  if (!notPlusMinusOne.empty() && !takeIntegerClasses(rows)) {
    return Status(ERR_DATA_CORRUPTED, notPlusMinusOne + kTwoNumbersHint);
  }
  return refuseNearTwins(rows);
}

} // namespace

Checked<LabelFile> readLabelFile(const std::string &path, bool regression,
                                 const LabelContext &matrix) {
  LabelFile file;
  if (Status status = readLabelRows(path, regression, matrix, file); !status.ok())
    return status;
  return file;
}

std::vector<std::string> smallClassWarnings(const std::vector<LabelRow> &rows, int folds) {
  std::vector<std::pair<std::string, int>> sizes; // in order of first appearance
  for (const LabelRow &row : rows) {
    const std::string name = !row.className.empty() ? row.className : row.target > 0 ? "+1" : "-1";
    auto it = std::find_if(sizes.begin(), sizes.end(),
                           [&](const auto &size) { return size.first == name; });
    if (it == sizes.end())
      sizes.emplace_back(name, 1);
    else
      ++it->second;
  }
  std::vector<std::string> warnings;
  for (const auto &[name, count] : sizes) {
    if (count == 1)
      warnings.push_back("class " + name + " has a single sample");
    else if (count < folds)
      warnings.push_back("class " + name + " has " + std::to_string(count) +
                         " samples, fewer than the " + std::to_string(folds) +
                         " folds: some folds test none of it");
  }
  return warnings;
}

Checked<std::vector<std::string>> assignClasses(std::vector<LabelRow> &rows,
                                                const std::string &positive) {
  std::vector<std::string> classes;
  for (const LabelRow &row : rows)
    if (!row.className.empty() &&
        std::find(classes.begin(), classes.end(), row.className) == classes.end())
      classes.push_back(row.className);
  if (classes.empty()) {
    if (positive.empty())
      return std::vector<std::string>{};
    return Status(ERR_BASE_PARAMETER,
                  "--positive needs a labels file whose targets are class names");
  }
  if (classes.size() == 1) {
    return Status(ERR_DATA_CORRUPTED,
                  "labels file names a single class, " + classes[0] + "; training needs two");
  }
  if (classes.size() > 2) {
    if (!positive.empty()) {
      return Status(ERR_BASE_PARAMETER,
                    "--positive needs a labels file of two classes; this one has " +
                        std::to_string(classes.size()));
    }
    for (LabelRow &row : rows)
      row.target = static_cast<double>(std::find(classes.begin(), classes.end(), row.className) -
                                       classes.begin());
    return classes;
  }
  if (!positive.empty() && positive != classes[0] && positive != classes[1]) {
    return Status(ERR_BASE_PARAMETER, "--positive " + positive +
                                          " is not a class of the labels file (" + classes[0] +
                                          ", " + classes[1] + ")");
  }
  if (positive == classes[1])
    std::swap(classes[0], classes[1]);
  for (LabelRow &row : rows)
    row.target = row.className == classes[0] ? 1 : -1;
  return classes;
}
