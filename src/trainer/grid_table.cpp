/*
 * Renders the rows of a grid search as tab-separated text, one header line and one line per
 * setting. The columns are fixed first, from the kind of task, the class names and whether any row
 * has a width. Each row's cells must then follow the same order, with empty cells where a row has
 * no figure.
 */
#include "trainer/grid_table.h"

#include "common/number_text.h"
#include "common/status.h"

namespace {

// The failures a setting can end with, in a few words each.
const char *statusWords(int code) {
  switch (code) {
  case ERR_NO_CONVERGENCE:
    return "no convergence";
  case ERR_OUT_OF_MEMORY:
    return "out of memory";
  case ERR_ITERATION_COUNT:
    return "iteration budget refused";
  case ERR_DATA_CORRUPTED:
    return "data refused";
  case ERR_BASE_PARAMETER:
    return "parameter refused";
  case ERR_INTERNAL:
    return "internal error";
  default:
    return "failed";
  }
}

// Gives an empty cell when there is nothing to divide by, so a class without examples is not shown
// as a recall of 0. For 3 of 4 the value is 0.75.
std::string ratio(int part, int whole) {
  return whole > 0 ? shortestText(static_cast<double>(part) / whole) : "";
}

bool hasWidth(const std::vector<GridRow> &rows) {
  for (const GridRow &row : rows)
    if (row.stdDev)
      return true;
  return false;
}

// The first row speaks for all, which holds for gridSearch because it gives every row the same
// task.
bool isRegression(const std::vector<GridRow> &rows) {
  return !rows.empty() && rows.front().result.regression;
}

std::vector<std::string> header(const std::vector<GridRow> &rows,
                                const std::vector<std::string> &classNames) {
  std::vector<std::string> columns = {"C"};
  if (hasWidth(rows))
    columns.emplace_back("std-dev");
  columns.emplace_back("status");
  if (isRegression(rows)) {
    columns.insert(columns.end(), {"mean_squared_error", "r_squared"});
  } else {
    columns.insert(columns.end(), {"accuracy", "balanced_accuracy"});
    for (const std::string &name : classNames)
      columns.push_back("recall_" + name);
  }
  columns.emplace_back("support_vectors");
  return columns;
}

// The figures of a setting that ran, in the header's order after its status.
std::vector<std::string> figures(const CrossValidationResult &cv, std::size_t classes,
                                 bool supportVectors) {
  std::vector<std::string> cells;
  if (cv.regression) {
    cells = {shortestText(cv.meanSquaredError), shortestText(cv.rSquared)};
  } else {
    cells = {ratio(cv.correct, cv.total), shortestText(cv.balancedAccuracy)};
    // Driven by the number of names, not of tallies, so that the cells stay under their headings;
    // a name without a tally gets an empty cell.
    for (std::size_t k = 0; k < classes; ++k)
      cells.push_back(k < cv.classes.size() ? ratio(cv.classes[k].correct, cv.classes[k].total)
                                            : "");
  }
  cells.push_back(supportVectors ? shortestText(cv.supportVectors) : "");
  return cells;
}

void appendLine(std::string &text, const std::vector<std::string> &cells) {
  for (std::size_t k = 0; k < cells.size(); ++k)
    text += (k == 0 ? "" : "\t") + cells[k];
  text += '\n';
}

} // namespace

std::string gridStatusText(const Status &status) {
  if (status.ok())
    return "ok";
  return std::to_string(status.code()) + " " + statusWords(status.code());
}

std::string gridTable(const std::vector<GridRow> &rows, const std::vector<std::string> &classNames,
                      bool supportVectors) {
  // The default names follow the tally order of a two-class score, kPositive before kNegative.
  const std::vector<std::string> names =
      classNames.empty() ? std::vector<std::string>{"+1", "-1"} : classNames;
  const std::vector<std::string> columns = header(rows, names);
  std::string text;
  appendLine(text, columns);
  // Decided for the whole table, so a row without a width still fills that column with an empty
  // cell.
  const bool width = hasWidth(rows);
  for (const GridRow &row : rows) {
    std::vector<std::string> cells = {shortestText(row.C)};
    if (width)
      cells.push_back(row.stdDev ? shortestText(*row.stdDev) : "");
    cells.push_back(gridStatusText(row.status));
    if (row.status.ok()) {
      for (std::string &cell : figures(row.result, names.size(), supportVectors))
        cells.push_back(std::move(cell));
    }
    // Pads a failed row, which ends at its status, to full width. With two classes and no width
    // there are 7 columns, so its 2 cells gain 5 empty ones and the line has as many tabs as the
    // header.
    cells.resize(columns.size());
    appendLine(text, cells);
  }
  return text;
}
