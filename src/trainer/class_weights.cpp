// Class weights: the option's text, its names matched to the classes, and the two multipliers of
// C of each binary machine, from the counts of the set it is trained on.
#include "trainer/class_weights.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "common/number_text.h"
#include "common/status.h"

namespace {

constexpr const char *kFlag = "--class-weight";

Status refuse(const std::string &problem) {
  return {ERR_BASE_PARAMETER, std::string(kFlag) + " " + problem};
}

// The whole text as a finite number above 0 (no blank before it, nothing after it).
bool readWeight(const std::string &text, double &weight) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
    return false;
  char *end = nullptr;
  weight = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(weight) && weight > 0;
}

// The text's comma-separated entries, empty ones included.
std::vector<std::string> entriesOf(const std::string &text) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    entries.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos)
      return entries;
    start = comma + 1;
  }
}

// The class index a name gives: one of classNames, or for a run labelled +1/-1 (no names) 1 or
// +1 and -1; -1 for none.
int classIndex(const std::string &name, const std::vector<std::string> &classNames) {
  if (classNames.empty())
    return name == "1" || name == "+1" ? 0 : name == "-1" ? 1 : -1;
  const auto it = std::find(classNames.begin(), classNames.end(), name);
  return it == classNames.end() ? -1 : static_cast<int>(it - classNames.begin());
}

std::string classList(const std::vector<std::string> &classNames) {
  if (classNames.empty())
    return "1, -1";
  std::string list;
  for (const std::string &name : classNames)
    list += (list.empty() ? "" : ", ") + name;
  return list;
}

// A balanced weight, n·m / (K·p·m_k): with m = p (the set the weights are of) exactly n / (K·m_k)
// as the peers compute it, since both are the correctly rounded quotient of the same whole
// numbers; on a part of m samples, m_k of the class, the weight that the part's balance gives.
double balancedWeight(double n, double classes, double pairSamples, double m, double mk) {
  return mk > 0 ? n * m / (classes * pairSamples * mk) : 1;
}

} // namespace

Checked<ClassWeightText> parseClassWeights(const std::string &text) {
  ClassWeightText weights;
  if (text == "balanced") {
    weights.balanced = true;
    return weights;
  }
  if (text.empty())
    return refuse("needs 'balanced' or NAME=W,NAME=W,...");
  for (const std::string &entry : entriesOf(text)) {
    const std::size_t equals = entry.rfind('=');
    if (entry.empty())
      return refuse("'" + text + "' has an empty entry; write NAME=W,NAME=W,...");
    if (equals == std::string::npos || equals == 0)
      return refuse("entry '" + entry + "' is not NAME=W (or 'balanced')");
    const std::string name = entry.substr(0, equals);
    double weight = 0;
    if (!readWeight(entry.substr(equals + 1), weight))
      return refuse("entry '" + entry + "': the weight is not a finite number above 0");
    for (const auto &[seen, w] : weights.given)
      if (seen == name)
        return refuse("names class " + name + " twice");
    weights.given.emplace_back(name, weight);
  }
  return weights;
}

std::string classWeightsText(const ClassWeightText &weights) {
  if (weights.balanced)
    return "balanced";
  std::string text;
  for (const auto &[name, weight] : weights.given)
    text += (text.empty() ? "" : ",") + name + "=" + shortestText(weight);
  return text;
}

Checked<ClassWeights> resolveClassWeights(const ClassWeightText &text,
                                          const std::vector<std::string> &classNames) {
  ClassWeights weights;
  weights.balanced = text.balanced;
  if (text.given.empty())
    return weights;
  weights.given.assign(std::max<std::size_t>(2, classNames.size()), 1.0);
  std::vector<std::string> namedAs(weights.given.size());
  for (const auto &[name, weight] : text.given) {
    const int k = classIndex(name, classNames);
    if (k < 0)
      return refuse("names " + name + ", which is not a class (classes: " + classList(classNames) +
                    ")");
    std::string &earlier = namedAs[static_cast<std::size_t>(k)];
    if (!earlier.empty())
      return refuse("names one class twice, as " + earlier + " and as " + name);
    earlier = name;
    weights.given[static_cast<std::size_t>(k)] = weight;
  }
  return weights;
}

ClassWeights pairClassWeights(const ClassWeights &run, std::span<const double> targets,
                              int positive, int negative) {
  ClassWeights pair;
  if (!run.given.empty()) {
    pair.given = {run.given[static_cast<std::size_t>(positive)],
                  run.given[static_cast<std::size_t>(negative)]};
    return pair;
  }
  if (!run.balanced)
    return pair;
  pair.balanced = true;
  std::vector<double> present;
  for (double target : targets) {
    if (std::find(present.begin(), present.end(), target) == present.end())
      present.push_back(target);
    if (target == positive || target == negative)
      ++pair.pairSamples;
  }
  pair.runSamples = static_cast<int>(targets.size());
  pair.runClasses = static_cast<int>(present.size());
  return pair;
}

std::pair<double, double> machineWeights(const ClassWeights &weights,
                                         std::span<const double> targets) {
  if (!weights.given.empty())
    return {weights.given[0], weights.given[1]};
  if (!weights.balanced)
    return {1, 1};
  const auto m = static_cast<double>(targets.size());
  const auto positives = static_cast<double>(
      std::count_if(targets.begin(), targets.end(), [](double t) { return t > 0; }));
  const double negatives = m - positives;
  double n = m, classes = (positives > 0) + (negatives > 0), pairSamples = m;
  if (weights.runSamples > 0) {
    n = weights.runSamples;
    classes = weights.runClasses;
    pairSamples = weights.pairSamples;
  }
  return {balancedWeight(n, classes, pairSamples, m, positives),
          balancedWeight(n, classes, pairSamples, m, negatives)};
}
