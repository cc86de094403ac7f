#include "predict/probability.h"

#include <algorithm>
#include <cmath>

bool allSigmoids(const ClassModel &model) {
  return std::all_of(model.machines.begin(), model.machines.end(),
                     [](const auto &machine) { return machine->probability.has_value(); });
}

double plattProbability(double value, Sigmoid sigmoid) {
  const double fApB = value * sigmoid.a + sigmoid.b;
  if (fApB >= 0) {
    const double e = std::exp(-fApB);
    return e / (1 + e);
  }
  return 1 / (1 + std::exp(fApB));
}

namespace {

// r[i][j] for i ≠ j, kept away from 0 and 1 (the coupling divides by their products), with
// r[j][i] = 1 − r[i][j] for i < j.
std::vector<std::vector<double>> bounded(const std::vector<std::vector<double>> &pairwise) {
  constexpr double kMin = 1e-7;
  const std::size_t k = pairwise.size();
  std::vector<std::vector<double>> r(k, std::vector<double>(k, 0));
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = i + 1; j < k; ++j) {
      r[i][j] = std::clamp(pairwise[i][j], kMin, 1 - kMin);
      r[j][i] = 1 - r[i][j];
    }
  return r;
}

} // namespace

// Minimises Σ_i Σ_{j≠i} (r[j][i]·p_i − r[i][j]·p_j)² over the simplex: the fixed point of
// p = Q p / pᵀQ p, one coordinate at a time, renormalised after each update.
std::vector<double> coupledProbabilities(const std::vector<std::vector<double>> &pairwise) {
  const std::vector<std::vector<double>> r = bounded(pairwise);
  const std::size_t k = r.size();
  std::vector<std::vector<double>> Q(k, std::vector<double>(k, 0));
  for (std::size_t t = 0; t < k; ++t)
    for (std::size_t j = 0; j < k; ++j)
      if (j != t) {
        Q[t][t] += r[j][t] * r[j][t];
        Q[t][j] = -r[j][t] * r[t][j];
      }
  std::vector<double> p(k, 1.0 / static_cast<double>(k));
  std::vector<double> Qp(k, 0);
  const int maxIterations = std::max(100, static_cast<int>(k));
  const double tolerance = 0.005 / static_cast<double>(k);
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    double pQp = 0;
    for (std::size_t t = 0; t < k; ++t) {
      Qp[t] = 0;
      for (std::size_t j = 0; j < k; ++j)
        Qp[t] += Q[t][j] * p[j];
      pQp += p[t] * Qp[t];
    }
    double largestError = 0;
    for (std::size_t t = 0; t < k; ++t)
      largestError = std::max(largestError, std::fabs(Qp[t] - pQp));
    if (largestError < tolerance)
      break;
    for (std::size_t t = 0; t < k; ++t) {
      const double diff = (-Qp[t] + pQp) / Q[t][t];
      p[t] += diff;
      pQp = (pQp + diff * (diff * Q[t][t] + 2 * Qp[t])) / (1 + diff) / (1 + diff);
      for (std::size_t j = 0; j < k; ++j) {
        Qp[j] = (Qp[j] + diff * Q[t][j]) / (1 + diff);
        p[j] /= 1 + diff;
      }
    }
  }
  // The updates keep the sum at 1 only up to rounding; one division makes it exact to an ulp or
  // two.
  double sum = 0;
  for (double value : p)
    sum += value;
  for (double &value : p)
    value = std::clamp(value / sum, 0.0, 1.0);
  return p;
}

std::vector<double> twoClassProbabilities(const double *values, int nSamples, Sigmoid sigmoid) {
  std::vector<double> out;
  for (int s = 0; s < nSamples; ++s) {
    const double positive = plattProbability(values[s], sigmoid);
    out.push_back(positive);
    out.push_back(1 - positive);
  }
  return out;
}

std::vector<double> classProbabilities(const ClassModel &model, const double *pairValues) {
  const int k = static_cast<int>(model.classNames.size());
  std::vector<std::vector<double>> pairwise(k, std::vector<double>(k, 0));
  std::size_t p = 0;
  for (const auto &[i, j] : classPairs(k)) {
    pairwise[i][j] = plattProbability(pairValues[p], *model.machines[p]->probability);
    pairwise[j][i] = 1 - pairwise[i][j];
    ++p;
  }
  return coupledProbabilities(pairwise);
}
