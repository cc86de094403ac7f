// Two-stage labels on the command's reference problem: 1,000 samples of 20,000 genes against a
// 500-support-vector model, gaussian and dot kernels. Reports samples per second, kernel terms
// (sample · support vector · gene) per second, and the share of samples that fell back to the
// exact decision (and the share labelled 1). The exact decision alone is measured on a slice of
// the samples for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "predict/certified.h"
#include "predict/predict.h"
#include "kernels/dot_family.h"
#include "kernels/radial.h"
#include "machine/machine.h"

namespace {

constexpr int kGenes = 20000;
constexpr int kSamples = 1000;
constexpr int kSupportVectors = 500;
constexpr int kExactSlice = 20;

// Expression-like values as the matrix reader delivers them: a per-gene centre between 4 and 12,
// unit noise, six decimals.
struct Problem {
  Problem() {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> centreOf(4, 12);
    std::normal_distribution<double> noise(0, 1);
    std::vector<double> centre(kGenes);
    for (double &c : centre)
      c = centreOf(gen);
    auto column = [&] {
      std::vector<double> v(kGenes);
      for (int g = 0; g < kGenes; ++g)
        v[g] = std::round((centre[g] + noise(gen)) * 1e6) / 1e6;
      return v;
    };
    for (int s = 0; s < kSamples; ++s)
      samples.push_back(column());
    for (const auto &s : samples)
      samplePointers.push_back(s.data());
    for (int i = 0; i < kSupportVectors; ++i)
      svs.push_back(column());
    for (const auto &v : svs)
      svPointers.push_back(v.data());
    std::uniform_real_distribution<double> magnitude(0.1, 1.0);
    for (int i = 0; i < kSupportVectors; ++i)
      coefs.push_back(magnitude(gen) * (i % 2 == 0 ? 1 : -1));
  }

  std::vector<std::vector<double>> samples, svs;
  std::vector<const double *> samplePointers, svPointers;
  std::vector<double> coefs;
};

const Problem &problem() {
  static const Problem p;
  return p;
}

// A loaded-model machine over the problem's support vectors: gaussian with gamma 1/20,000, or dot
// with the coefficients scaled down so that values stay near 1.
struct Machine {
  explicit Machine(bool gaussian) {
    const Problem &p = problem();
    svm.denseExamples = p.svPointers.data();
    svm.dim = kGenes;
    svm.nVars = svm.nExamples = svm.nOriginal = svm.n_sv = kSupportVectors;
    for (int i = 0; i < kSupportVectors; ++i) {
      svm.svIndex.push_back(i);
      svm.svCoef.push_back(gaussian ? p.coefs[i] : p.coefs[i] / (kGenes * 64.0));
    }
    svm.modelReady = true;
    if (gaussian) {
      auto k = std::make_unique<GaussianKernel>(&svm);
      k->gamma = 1.0 / kGenes;
      kernel = std::move(k);
    } else {
      kernel = std::make_unique<DotKernel>(&svm);
    }
    kernel->init();
    // A trained model's bias splits the classes: put it at the median decision value, so that
    // half the samples are labelled each way and many values lie close to zero.
    std::vector<extended> values(kSamples), bounds(kSamples);
    approximateDecisions(svm, p.samplePointers.data(), kSamples, values.data(), bounds.data());
    std::nth_element(values.begin(), values.begin() + kSamples / 2, values.end());
    svm.b = -static_cast<double>(values[kSamples / 2]);
  }

  StandardSVM svm;
  std::unique_ptr<Kernel> kernel;
};

void setRates(benchmark::State &state, int samples) {
  state.SetItemsProcessed(state.iterations() * samples);
  state.counters["terms/s"] =
      benchmark::Counter(static_cast<double>(samples) * kSupportVectors * kGenes *
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void certified(benchmark::State &state, bool gaussian) {
  const Problem &p = problem();
  Machine m(gaussian);
  std::vector<std::int32_t> labels(kSamples);
  int exact = 0;
  for (auto _ : state) {
    exact = certifiedLabels(m.svm, p.samplePointers.data(), kSamples, labels.data());
    benchmark::DoNotOptimize(labels.data());
  }
  setRates(state, kSamples);
  state.counters["fallback_share"] = static_cast<double>(exact) / kSamples;
  int positive = 0;
  for (std::int32_t label : labels)
    positive += label > 0;
  state.counters["positive_share"] = static_cast<double>(positive) / kSamples;
  // The labels must be the exact path's; checked on the slice that the exact benchmark times.
  for (int s = 0; s < kExactSlice; ++s)
    if (labels[s] != labelOf(m.svm.decision(p.samplePointers[s])))
      state.SkipWithError("a certified label differs from the exact one");
}

void exact(benchmark::State &state, bool gaussian) {
  const Problem &p = problem();
  Machine m(gaussian);
  std::vector<std::int32_t> labels(kExactSlice);
  for (auto _ : state) {
    for (int s = 0; s < kExactSlice; ++s)
      labels[s] = labelOf(m.svm.decision(p.samplePointers[s]));
    benchmark::DoNotOptimize(labels.data());
  }
  setRates(state, kExactSlice);
}

BENCHMARK_CAPTURE(certified, gaussian, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(certified, dot, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exact, gaussian, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exact, dot, false)->Unit(benchmark::kMillisecond);

} // namespace
