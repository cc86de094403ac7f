// Blocked products of samples with support vectors. The dimension is cut into chunks of kChunk
// components; for each chunk a panel of up to kPanelRows rows is packed (it stays in the L2 cache)
// and every block of four samples (which stays in L1) meets every block of four rows in a micro
// kernel that keeps sixteen vector accumulators. Chunk sums are added into the output, so one
// output value is, for each chunk in turn, a lane sum, a tree over the lanes and one addition.
//
// Depth of a term (roundings it passes through), with W lanes:
//   lane phase: at most ceil(kChunk / W) fused multiply-adds, or one product rounding plus as many
//               additions (the first addition to a zero accumulator is exact): ceil(kChunk / W) +
//               1;
//   lane tree:  log2 W additions;
//   chunks:     one addition into the output per chunk: ceil(dim / kChunk).
// Masked tail loads pad with zeros, whose products are exact zeros and add no rounding.
#include "predict/blocked_product.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NORRIGAN_X86 1
#endif

namespace {

constexpr int kBlock = 4;                            // samples and rows per micro kernel
constexpr int kChunk = BlockedProduct::kChunkLength; // components per chunk
constexpr std::size_t kPanelRows = 192; // rows per packed panel: 192 · 512 · 8 bytes = 768 KiB

// out[r·outStride + c] += x[r] · y[c·yStride …] over len components, for r, c < kBlock.
using MicroKernel = void (*)(const double *const *x, const double *y, std::size_t yStride, int len,
                             double *out, std::size_t outStride);
// x[0]² + … + x[len−1]².
using SquaresKernel = double (*)(const double *x, int len);

struct Kernels {
  MicroKernel micro;
  SquaresKernel squares;
  int lanes;
  int treeDepth; // log2 lanes
};

void microPortable(const double *const *x, const double *y, std::size_t yStride, int len,
                   double *out, std::size_t outStride) {
  double acc[kBlock][kBlock] = {};
  for (int k = 0; k < len; ++k)
    for (int r = 0; r < kBlock; ++r) {
      const double xr = x[r][k];
      for (int c = 0; c < kBlock; ++c)
        acc[r][c] = acc[r][c] + xr * y[c * yStride + k];
    }
  for (int r = 0; r < kBlock; ++r)
    for (int c = 0; c < kBlock; ++c)
      out[r * outStride + c] += acc[r][c];
}

double squaresPortable(const double *x, int len) {
  double s = 0;
  for (int k = 0; k < len; ++k)
    s = s + x[k] * x[k];
  return s;
}

#ifdef NORRIGAN_X86

__attribute__((target("avx2,fma"))) inline double sum4(__m256d v) {
  __m128d s = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
  s = _mm_add_sd(s, _mm_unpackhi_pd(s, s));
  return _mm_cvtsd_f64(s);
}

__attribute__((target("avx2,fma"))) inline __m256i tailMask4(int n) {
  const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), lane);
}

// Sixteen ymm registers hold eight accumulators, so the four rows go in two passes of two.
__attribute__((target("avx2,fma"))) void microAvx2(const double *const *x, const double *y,
                                                   std::size_t yStride, int len, double *out,
                                                   std::size_t outStride) {
  for (int c0 = 0; c0 < kBlock; c0 += 2) {
    const double *y0 = y + c0 * yStride;
    const double *y1 = y0 + yStride;
    __m256d acc[kBlock][2];
    for (int r = 0; r < kBlock; ++r)
      acc[r][0] = acc[r][1] = _mm256_setzero_pd();
    int k = 0;
    for (; k + 4 <= len; k += 4) {
      const __m256d b0 = _mm256_loadu_pd(y0 + k), b1 = _mm256_loadu_pd(y1 + k);
      for (int r = 0; r < kBlock; ++r) {
        const __m256d a = _mm256_loadu_pd(x[r] + k);
        acc[r][0] = _mm256_fmadd_pd(a, b0, acc[r][0]);
        acc[r][1] = _mm256_fmadd_pd(a, b1, acc[r][1]);
      }
    }
    if (k < len) {
      const __m256i m = tailMask4(len - k);
      const __m256d b0 = _mm256_maskload_pd(y0 + k, m), b1 = _mm256_maskload_pd(y1 + k, m);
      for (int r = 0; r < kBlock; ++r) {
        const __m256d a = _mm256_maskload_pd(x[r] + k, m);
        acc[r][0] = _mm256_fmadd_pd(a, b0, acc[r][0]);
        acc[r][1] = _mm256_fmadd_pd(a, b1, acc[r][1]);
      }
    }
    for (int r = 0; r < kBlock; ++r) {
      out[r * outStride + c0] += sum4(acc[r][0]);
      out[r * outStride + c0 + 1] += sum4(acc[r][1]);
    }
  }
}

__attribute__((target("avx2,fma"))) double squaresAvx2(const double *x, int len) {
  __m256d acc = _mm256_setzero_pd();
  int k = 0;
  for (; k + 4 <= len; k += 4) {
    const __m256d a = _mm256_loadu_pd(x + k);
    acc = _mm256_fmadd_pd(a, a, acc);
  }
  if (k < len) {
    const __m256d a = _mm256_maskload_pd(x + k, tailMask4(len - k));
    acc = _mm256_fmadd_pd(a, a, acc);
  }
  return sum4(acc);
}

// A tree of depth three over the eight lanes, written with vector extensions: the intrinsic
// shuffles trip a false uninitialised-value warning in this compiler's headers.
using Doubles8 = double __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) inline double sum8(__m512d v) {
  Doubles8 a = reinterpret_cast<Doubles8>(v);
  a = a + __builtin_shufflevector(a, a, 4, 5, 6, 7, 0, 1, 2, 3);
  a = a + __builtin_shufflevector(a, a, 2, 3, 0, 1, 6, 7, 4, 5);
  a = a + __builtin_shufflevector(a, a, 1, 0, 3, 2, 5, 4, 7, 6);
  return a[0];
}

__attribute__((target("avx512f"))) void microAvx512(const double *const *x, const double *y,
                                                    std::size_t yStride, int len, double *out,
                                                    std::size_t outStride) {
  __m512d acc[kBlock][kBlock];
  for (int r = 0; r < kBlock; ++r)
    for (int c = 0; c < kBlock; ++c)
      acc[r][c] = _mm512_setzero_pd();
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    __m512d a[kBlock];
    for (int r = 0; r < kBlock; ++r)
      a[r] = _mm512_loadu_pd(x[r] + k);
    for (int c = 0; c < kBlock; ++c) {
      const __m512d b = _mm512_loadu_pd(y + c * yStride + k);
      for (int r = 0; r < kBlock; ++r)
        acc[r][c] = _mm512_fmadd_pd(a[r], b, acc[r][c]);
    }
  }
  if (k < len) {
    const __mmask8 m = static_cast<__mmask8>((1u << (len - k)) - 1);
    __m512d a[kBlock];
    for (int r = 0; r < kBlock; ++r)
      a[r] = _mm512_maskz_loadu_pd(m, x[r] + k);
    for (int c = 0; c < kBlock; ++c) {
      const __m512d b = _mm512_maskz_loadu_pd(m, y + c * yStride + k);
      for (int r = 0; r < kBlock; ++r)
        acc[r][c] = _mm512_fmadd_pd(a[r], b, acc[r][c]);
    }
  }
  for (int r = 0; r < kBlock; ++r)
    for (int c = 0; c < kBlock; ++c)
      out[r * outStride + c] += sum8(acc[r][c]);
}

__attribute__((target("avx512f"))) double squaresAvx512(const double *x, int len) {
  __m512d acc = _mm512_setzero_pd();
  int k = 0;
  for (; k + 8 <= len; k += 8) {
    const __m512d a = _mm512_loadu_pd(x + k);
    acc = _mm512_fmadd_pd(a, a, acc);
  }
  if (k < len) {
    const __m512d a = _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << (len - k)) - 1), x + k);
    acc = _mm512_fmadd_pd(a, a, acc);
  }
  return sum8(acc);
}

#endif

Kernels kernelsFor(ProductIsa isa) {
#ifdef NORRIGAN_X86
  if (isa == ProductIsa::avx512)
    return {microAvx512, squaresAvx512, 8, 3};
  if (isa == ProductIsa::avx2)
    return {microAvx2, squaresAvx2, 4, 2};
#endif
  (void)isa;
  return {microPortable, squaresPortable, 1, 0};
}

std::size_t roundUp(std::size_t n, std::size_t block) { return (n + block - 1) / block * block; }

} // namespace

bool productIsaAvailable(ProductIsa isa) {
#ifdef NORRIGAN_X86
  __builtin_cpu_init(); // the answer may be needed before the library's constructors ran
#endif
  switch (isa) {
  case ProductIsa::portable:
    return true;
#ifdef NORRIGAN_X86
  case ProductIsa::avx2:
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  case ProductIsa::avx512:
    return __builtin_cpu_supports("avx512f");
#endif
  default:
    return false;
  }
}

std::vector<ProductIsa> availableProductIsas() {
  std::vector<ProductIsa> isas;
  for (ProductIsa isa : {ProductIsa::portable, ProductIsa::avx2, ProductIsa::avx512})
    if (productIsaAvailable(isa))
      isas.push_back(isa);
  return isas;
}

ProductIsa bestProductIsa() {
  if (productIsaAvailable(ProductIsa::avx512))
    return ProductIsa::avx512;
  if (productIsaAvailable(ProductIsa::avx2))
    return ProductIsa::avx2;
  return ProductIsa::portable;
}

BlockedProduct::BlockedProduct(std::vector<const double *> rows, int dim, ProductIsa isa)
    : rows_(std::move(rows)), dim_(std::max(dim, 0)), isa_(isa),
      paddedRows_(roundUp(rows_.size(), kBlock)) {
  const Kernels k = kernelsFor(isa_);
  // In size_t: a dimension near INT_MAX would overflow the rounding up in int.
  const auto chunks = static_cast<int>((static_cast<std::size_t>(dim_) + kChunk - 1) / kChunk);
  depth_ = (kChunk + k.lanes - 1) / k.lanes + 1 + k.treeDepth + chunks;
}

void BlockedProduct::dots(const double *const *samples, int nSamples,
                          std::vector<double> &out) const {
  const std::size_t n = nSamples > 0 ? static_cast<std::size_t>(nSamples) : 0;
  out.assign(roundUp(n, kBlock) * paddedRows_, 0.0);
  if (n == 0 || rows_.empty())
    return;
  const Kernels kernels = kernelsFor(isa_);
  const std::size_t panelRows = std::min(kPanelRows, paddedRows_);
  std::vector<double> panel(panelRows * kChunk);
  const std::vector<double> zeros(kChunk, 0.0); // stands in for the samples past the last one
  // Offsets in ptrdiff_t: k0 + kChunk passes INT_MAX for a dimension just below it.
  for (std::ptrdiff_t k0 = 0; k0 < dim_; k0 += kChunk) {
    const int len = static_cast<int>(std::min<std::ptrdiff_t>(kChunk, dim_ - k0));
    for (std::size_t j0 = 0; j0 < paddedRows_; j0 += panelRows) {
      const std::size_t nj = std::min(panelRows, paddedRows_ - j0);
      for (std::size_t jj = 0; jj < nj; ++jj) {
        double *dst = panel.data() + jj * kChunk;
        if (j0 + jj < rows_.size())
          std::memcpy(dst, rows_[j0 + jj] + k0, static_cast<std::size_t>(len) * sizeof(double));
        else
          std::fill(dst, dst + len, 0.0);
      }
      for (std::size_t s0 = 0; s0 < n; s0 += kBlock) {
        const double *x[kBlock];
        for (std::size_t r = 0; r < kBlock; ++r)
          x[r] = s0 + r < n ? samples[s0 + r] + k0 : zeros.data();
        for (std::size_t jj = 0; jj < nj; jj += kBlock)
          kernels.micro(x, panel.data() + jj * kChunk, kChunk, len,
                        out.data() + s0 * paddedRows_ + j0 + jj, paddedRows_);
      }
    }
  }
}

double BlockedProduct::sumSquares(const double *x) const {
  const Kernels kernels = kernelsFor(isa_);
  double sum = 0;
  for (std::ptrdiff_t k0 = 0; k0 < dim_; k0 += kChunk)
    sum += kernels.squares(x + k0, static_cast<int>(std::min<std::ptrdiff_t>(kChunk, dim_ - k0)));
  return sum;
}

std::vector<double> BlockedProduct::chunkPanel() const {
  return std::vector<double>(paddedRows_ * kChunk, 0.0);
}

void BlockedProduct::packChunk(const int *components, int len, std::size_t first, std::size_t last,
                               double *panel) const {
  for (std::size_t j = first; j < std::min(last, rows_.size()); ++j) {
    double *dst = panel + j * kChunk;
    const double *row = rows_[j];
    for (int i = 0; i < len; ++i)
      dst[i] = row[components[i]];
  }
}

void BlockedProduct::addChunk(const std::vector<double> &panel, const double *const *samples,
                              std::size_t first, std::size_t last, int len, double *out) const {
  if (first >= last || rows_.empty())
    return;
  const Kernels kernels = kernelsFor(isa_);
  const std::vector<double> zeros(kChunk, 0.0); // stands in for the samples past the last one
  for (std::size_t j0 = 0; j0 < paddedRows_; j0 += kPanelRows) {
    const std::size_t nj = std::min(kPanelRows, paddedRows_ - j0);
    const double *rowsOfPanel = panel.data() + j0 * kChunk;
    for (std::size_t s0 = first; s0 < last; s0 += kBlock) {
      const double *x[kBlock];
      for (std::size_t r = 0; r < kBlock; ++r)
        x[r] = s0 + r < last ? samples[s0 + r] : zeros.data();
      for (std::size_t jj = 0; jj < nj; jj += kBlock)
        kernels.micro(x, rowsOfPanel + jj * kChunk, kChunk, len, out + s0 * paddedRows_ + j0 + jj,
                      paddedRows_);
    }
  }
}

double BlockedProduct::chunkSquares(const double *x, int len) const {
  return kernelsFor(isa_).squares(x, len);
}
