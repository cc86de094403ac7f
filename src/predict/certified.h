// Certified labels: a fast approximate decision value in double (predict/blocked_product.h) with a
// rigorous bound on its distance to what StandardSVM::decision returns. Where the value's
// magnitude exceeds its bound its sign is the exact sign; every other sample is decided exactly.
// The machine must hold a model (modelReady); it is only read. A one-vs-one model's pairs share
// one product: every sample meets each stored support vector once, however many pairs hold it,
// and the dot kernel's pairs are each one weight vector, so a sample costs one pass over its genes
// per pair.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/extended.h"
#include "predict/blocked_product.h"

class StandardSVM;
struct ClassModel;

// For each sample i: values[i] and bounds[i] with |values[i] − machine.decision(samples[i])| ≤
// bounds[i] whenever bounds[i] is finite; bounds[i] is +∞ where no bound holds (inputs that are
// not finite or too large, a model the approximation does not cover, a sparse model).
void approximateDecisions(const StandardSVM &machine, const double *const *samples, int nSamples,
                          extended *values, extended *bounds, ProductIsa isa = bestProductIsa());

// labels[i] = labelOf(machine.decision(samples[i])) for every sample, the exact decision being
// computed only where the approximation cannot tell the sign. Returns the number of samples that
// were decided exactly.
int certifiedLabels(const StandardSVM &machine, const double *const *samples, int nSamples,
                    std::int32_t *labels, ProductIsa isa = bestProductIsa());

// classes[i] = the voted class of samples[i] (predict/vote.h), bit for bit that of the exact pair
// values: each pair's sign is certified where it can be, and only the pairs that cannot be told
// are decided exactly, for just the samples that need them. Returns the number of samples with at
// least one pair decided exactly.
int certifiedVotes(const ClassModel &model, const double *const *samples, int nSamples,
                   std::int32_t *classes, ProductIsa isa = bestProductIsa());

// Certificates from sums a caller builds itself with the model's product (predict/stream.h reads
// the matrix in chunks of genes and adds each chunk as it comes): dots holds one sample's row of
// product().dots() and squares its product().sumSquares().
class Certifier {
public:
  explicit Certifier(const StandardSVM &machine, ProductIsa isa = bestProductIsa());
  // A one-vs-one model: label() is the voted class, told only when every pair's sign is.
  explicit Certifier(const ClassModel &model, ProductIsa isa = bestProductIsa());
  ~Certifier();
  Certifier(const Certifier &) = delete;
  Certifier &operator=(const Certifier &) = delete;

  // False when the approximation does not cover the machine (then every sample is decided
  // exactly, and product() must not be used).
  bool covers() const { return impl_ != nullptr; }
  const BlockedProduct &product() const;
  // labelOf(machine.decision(x)) when the certificate tells its sign, else nothing; for a
  // one-vs-one model the class index votedClass gives from the exact values.
  std::optional<std::int32_t> label(const double *dots, double squares) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
