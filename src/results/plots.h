// Pictures of results as SVG text, for a person to look at in any browser: the ROC curve of
// two-class scores, a confusion matrix, and a grid search's heatmap of balanced accuracy over C and
// the kernel width. Each function returns a whole SVG document; writing it is the caller's.
// Text in the pictures (class names, titles) is escaped, so any name is safe to show.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "results/metrics.h"

// The curve (metrics.h's rocCurve) with the chance diagonal, axes from 0 to 1, and the AUC on the
// line under the title. An empty curve draws the axes and says why there is none.
std::string rocCurveSvg(std::span<const RocPoint> curve, double auc, const std::string &title);

// A square per (true class, labelled class), shaded by the share of the true class's samples,
// with its count; a last column for samples left without a class when there are any.
std::string confusionSvg(const Confusion &confusion, const std::vector<std::string> &classNames,
                         const std::string &title);

// One cell per setting, C along one axis and the width (widthName, e.g. "std-dev") along the
// other (a single row when widths is empty), shaded by balanced accuracy from 0 to 1 with its
// value printed; a setting without a value (it failed) is drawn crossed out and says "failed".
// balancedAccuracy holds cValues.size() * max(1, widths.size()) values, C varying slowest. Axis
// values that are powers of two read 2^k. The best setting is outlined, chosen as the grid
// chooses it: the highest value, ties to the smaller C, then the wider kernel.
std::string gridHeatmapSvg(const std::vector<double> &cValues, const std::vector<double> &widths,
                           std::span<const std::optional<double>> balancedAccuracy,
                           const std::string &widthName, const std::string &title);
