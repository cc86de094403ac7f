#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kernels/dot_family.h"
#include "kernels/example_machine.h"
#include "kernels/radial.h"
#include "support/bits.h"
#include "support/kernel_cases.h"

namespace {

// Rows whose components span many binades and signs, with zeros (absent from the sparse lists),
// so that any change in the order of the additions changes the rounded sums.
std::vector<std::vector<double>> spreadRows(int n, int dim, std::uint64_t seed) {
  std::vector<std::vector<double>> rows(n, std::vector<double>(dim));
  for (auto &row : rows)
    for (double &v : row) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const int exponent = static_cast<int>((seed >> 33) % 40) - 20;
      const double mantissa = static_cast<double>(seed >> 11) * 0x1.0p-53;
      v = (seed >> 7) % 5 == 0 ? 0.0 : std::ldexp(mantissa, exponent) * ((seed >> 3) % 2 ? 1 : -1);
    }
  return rows;
}

const KernelCase kKernels[] = {
    {"dot", "dot", {}},
    {"polynomial", "polynomial", {3, 0.5, 1.25}},
    {"gaussian", "gaussian", {3.0}},
    {"sigmoid", "sigmoid", {0.1, -0.2}},
    {"user", "user", {std::string("2.5")}},
    // Widths and a scale that keep the exponentials away from 0 and ±1 for the spread rows, whose
    // components reach 2^20.
    {"gaussian wide", "gaussian", {1e7}},
    {"sigmoid narrow", "sigmoid", {1e-12, 0.25}},
    {"user wide", "user", {std::string("1e7")}},
};

// Batched evaluations equal single ones bit for bit, for every kernel, both storage modes, widths
// with and without a remainder after the groups of four, repeated indices and lists of any length.
TEST(EvalPairs, MatchesEvalPairBitForBit) {
  const std::vector<int> js = {0, 5, 5, 2, 9, 1, 3, 8, 7, 6, 4, 0, 9, 2};
  for (int dim : {0, 1, 3, 4, 7, 100, 333}) {
    ExampleMachine machine;
    machine.store(spreadRows(10, dim, 1000 + dim));
    for (bool sparse : {false, true}) {
      machine.sparse_mode = sparse;
      for (const KernelCase &kc : kKernels) {
        SCOPED_TRACE(std::string(kc.label) + (sparse ? " sparse" : " dense") + " dim " +
                     std::to_string(dim));
        const std::unique_ptr<Kernel> kernel = kc.make(&machine);
        kernel->init();
        for (int i : {0, 7}) {
          for (int n : {0, 1, 3, 4, 5, 8, 14}) {
            std::vector<extended> out(n + 1, -42.0L);
            kernel->evalPairs(i, js.data(), n, out.data());
            for (int m = 0; m < n; ++m)
              ASSERT_TRUE(sameBits(out[m], kernel->evalPair(i, js[m])))
                  << "i " << i << " j " << js[m] << " n " << n;
            EXPECT_EQ(out[n], -42.0L) << "wrote past n";
          }
        }
      }
    }
  }
}

// Rows of spreadRows with non-finite components planted in some of them: row 1 holds NaN, row 2
// +inf, row 3 +inf and -inf (whose products and differences give NaN of another sign).
std::vector<std::vector<double>> rowsWithSpecials(int n, int dim, std::uint64_t seed) {
  auto rows = spreadRows(n, dim, seed);
  const double inf = std::numeric_limits<double>::infinity();
  if (dim > 0) {
    if (n > 1)
      rows[1][dim / 2] = std::numeric_limits<double>::quiet_NaN();
    if (n > 2)
      rows[2][dim - 1] = inf;
    if (n > 3) {
      rows[3][0] = inf;
      rows[3][dim - 1] = -inf;
    }
  }
  return rows;
}

std::vector<const double *> pointersTo(const std::vector<std::vector<double>> &rows) {
  std::vector<const double *> pointers;
  for (const auto &row : rows)
    pointers.push_back(row.data());
  return pointers;
}

// The plain loop: products and partial sums in extended precision, in increasing k.
extended plainDot(const double *a, const double *b, int dim) {
  extended sum = 0;
  for (int k = 0; k < dim; ++k)
    sum = sum + static_cast<extended>(a[k]) * b[k];
  return sum;
}

// Stored-example lists: a remainder after the groups of four (or none), repeats, any order.
const std::vector<std::vector<int>> kExampleLists = {
    {}, {4}, {0, 9, 9}, {3, 1, 4, 1}, {5, 9, 2, 6, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 7, 6, 5}};

// Dimensions around the chunks of components the batches take at a time.
const int kBatchDims[] = {0, 1, 3, 511, 512, 513, 1100};

// Batched dot products equal the plain loop bit for bit, with sample counts on both sides of a
// block of samples and non-finite components in samples and stored examples.
TEST(DotDenseBatch, SumsEachProductLikeThePlainLoop) {
  for (int dim : kBatchDims) {
    ExampleMachine machine;
    machine.store(rowsWithSpecials(10, dim, 31 + dim));
    DotKernel kernel(&machine);
    for (int nSamples : {1, 5, 16, 17, 35}) {
      const auto samples = rowsWithSpecials(nSamples, dim, 77 + dim);
      const auto xs = pointersTo(samples);
      for (const auto &js : kExampleLists) {
        const int n = static_cast<int>(js.size());
        std::vector<extended> out(nSamples * n + 1, -42.0L);
        kernel.dotDenseBatch(xs.data(), nSamples, js.data(), n, out.data());
        for (int s = 0; s < nSamples; ++s)
          for (int m = 0; m < n; ++m)
            ASSERT_TRUE(
                sameBits(out[s * n + m], plainDot(xs[s], machine.denseRows[js[m]].data(), dim)))
                << "dim " << dim << " samples " << nSamples << " s " << s << " j " << js[m];
        EXPECT_EQ(out[nSamples * n], -42.0L) << "wrote past the end";
      }
    }
  }
}

// Every kernel's batched dense evaluation returns what its single evaluation returns, bit for bit.
TEST(EvalDenseBatch, MatchesEvalDenseBitForBit) {
  for (int dim : kBatchDims) {
    ExampleMachine machine;
    machine.store(rowsWithSpecials(10, dim, 5 + dim));
    for (const KernelCase &kc : kKernels) {
      SCOPED_TRACE(std::string(kc.label) + " dim " + std::to_string(dim));
      const std::unique_ptr<Kernel> kernel = kc.make(&machine);
      kernel->init();
      for (int nSamples : {0, 1, 4, 17}) {
        const auto samples = rowsWithSpecials(nSamples, dim, 900 + dim);
        const auto xs = pointersTo(samples);
        for (const auto &js : kExampleLists) {
          const int n = static_cast<int>(js.size());
          std::vector<extended> out(nSamples * n + 1, -42.0L);
          kernel->evalDenseBatch(xs.data(), nSamples, js.data(), n, out.data());
          for (int s = 0; s < nSamples; ++s)
            for (int m = 0; m < n; ++m)
              ASSERT_TRUE(sameBits(out[s * n + m], kernel->evalDense(xs[s], js[m])))
                  << "samples " << nSamples << " s " << s << " j " << js[m];
          EXPECT_EQ(out[nSamples * n], -42.0L) << "wrote past the end";
        }
      }
    }
  }
}

// Sparse samples for a batch: the lists of rowsWithSpecials, the last one out of order.
std::vector<std::vector<SparseEntry>> sparseSamples(int n, int dim, std::uint64_t seed) {
  std::vector<std::vector<SparseEntry>> lists;
  for (const auto &row : rowsWithSpecials(n, dim, seed))
    lists.push_back(ExampleMachine::toSparse(row));
  if (n > 0 && lists.back().size() > 2)
    std::swap(lists.back()[0], lists.back()[1]);
  return lists;
}

// Every kernel's batched sparse evaluation returns what its single evaluation returns, bit for
// bit: lists that fill their range (walked as dense rows), lists out of order or with a repeated
// index, non-finite values, negative indices, empty lists, and a batch spread so thin that the
// walk does not pay.
TEST(EvalSparseBatch, MatchesEvalSparseBitForBit) {
  for (int dim : kBatchDims) {
    ExampleMachine machine;
    machine.store(rowsWithSpecials(10, dim, 5 + dim));
    auto &lists = machine.sparseLists; // edited in place, so the machine's pointers stay valid
    if (lists[5].size() > 3)
      std::swap(lists[5][1], lists[5][2]);
    if (lists[6].size() > 2)
      lists[6][1].index = lists[6][0].index;
    if (lists[7].size() > 1)
      lists[7][0].index = -2;
    machine.sparse_mode = true;
    for (const KernelCase &kc : kKernels) {
      SCOPED_TRACE(std::string(kc.label) + " dim " + std::to_string(dim));
      const std::unique_ptr<Kernel> kernel = kc.make(&machine);
      kernel->init();
      for (int nSamples : {0, 1, 4, 35}) {
        for (bool thin : {false, true}) {
          auto samples = sparseSamples(nSamples, dim, 900 + dim);
          if (thin && nSamples > 0)
            samples[0].insert(samples[0].end() - 1, SparseEntry{1 << 30, 0.5});
          std::vector<const SparseEntry *> sxs;
          for (const auto &list : samples)
            sxs.push_back(list.data());
          for (const auto &js : kExampleLists) {
            const int n = static_cast<int>(js.size());
            std::vector<extended> out(nSamples * n + 1, -42.0L);
            kernel->evalSparseBatch(sxs.data(), nSamples, js.data(), n, out.data());
            for (int s = 0; s < nSamples; ++s)
              for (int m = 0; m < n; ++m)
                ASSERT_TRUE(sameBits(out[s * n + m], kernel->evalSparse(sxs[s], js[m])))
                    << "samples " << nSamples << (thin ? " thin" : "") << " s " << s << " j "
                    << js[m];
            EXPECT_EQ(out[nSamples * n], -42.0L) << "wrote past the end";
          }
        }
      }
    }
  }
}

TEST(DotPairs, MatchesDotPairBitForBit) {
  ExampleMachine machine;
  machine.store(spreadRows(9, 257, 7));
  DotKernel kernel(&machine);
  std::vector<int> js(9);
  for (int j = 0; j < 9; ++j)
    js[j] = 8 - j;
  for (bool sparse : {false, true}) {
    machine.sparse_mode = sparse;
    std::vector<extended> out(9);
    kernel.dotPairs(4, js.data(), 9, out.data());
    for (int m = 0; m < 9; ++m)
      EXPECT_TRUE(sameBits(out[m], kernel.dotPair(4, js[m]))) << m << (sparse ? " sparse" : "");
  }
}

// A dense machine's lists of non-zero values change no sum: every kernel's values, single and
// batched, as from the whole rows; rows with -0.0, and pairs whose terms cancel to an exact zero.
TEST(NonZeroExamples, GiveTheWholeRowsSumsBitForBit) {
  std::vector<std::vector<double>> rows = spreadRows(9, 257, 11);
  rows.push_back(std::vector<double>(257, 0.0));
  rows.push_back(std::vector<double>(257, -0.0));
  std::vector<double> cancel(257, 0.0), partner(257, 0.0);
  cancel[3] = 1.5, cancel[200] = -1.5, partner[3] = 2.0, partner[200] = 2.0, partner[100] = -0.0;
  rows.push_back(cancel);
  rows.push_back(partner);
  ExampleMachine machine;
  machine.store(rows);
  const int n = static_cast<int>(rows.size());
  std::vector<int> js(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    js[static_cast<std::size_t>(j)] = n - 1 - j;
  for (const KernelCase &c : kKernels) {
    std::unique_ptr<Kernel> kernel = c.make(&machine);
    kernel->init();
    for (int i = 0; i < n; ++i) {
      machine.nonZeroExamples = nullptr;
      std::vector<extended> whole(js.size()), listed(js.size());
      kernel->evalPairs(i, js.data(), n, whole.data());
      machine.nonZeroExamples = machine.sparsePointers.data();
      kernel->evalPairs(i, js.data(), n, listed.data());
      for (int m = 0; m < n; ++m) {
        EXPECT_TRUE(sameBits(listed[m], whole[m])) << c.label << " " << i << ", " << js[m];
        EXPECT_TRUE(sameBits(kernel->evalPair(i, js[m]), whole[m])) << c.label << " " << i;
      }
    }
    machine.nonZeroExamples = nullptr;
  }
}

} // namespace
