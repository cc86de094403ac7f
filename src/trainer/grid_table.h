// The grid search's settings as a table for other programs: one tab-separated line per setting,
// in the grid's order, under a header line. Numbers are the shortest text that reads back as the
// same double; a failed setting keeps its C and width, says its status, and leaves its figures
// empty.
#pragma once

#include <string>
#include <vector>

#include "trainer/evaluation.h"

// Columns: C, std-dev (when the grid varies the gaussian width), status ("ok", or the code and a
// few words: "22 no convergence"), then accuracy, balanced_accuracy and recall_NAME per class
// (classNames in the rows' class order; +1 and -1 for two classes without names), or
// mean_squared_error and r_squared in regression, and support_vectors (the mean over the folds;
// empty when supportVectors is false, as for one-vs-one rows).
std::string gridTable(const std::vector<GridRow> &rows, const std::vector<std::string> &classNames,
                      bool supportVectors);

// "ok" or a failure's code and short words.
std::string gridStatusText(const Status &status);
