// Approximate dot products of many dense samples with a fixed set of dense rows (the support
// vectors), and squared norms, in double precision: reordered, vectorised and blocked like a matrix
// product. The results are not the exact kernel arithmetic; depth() bounds the number of roundings
// any product term passes through, which is all an error bound needs (predict/certified.cpp).
#pragma once

#include <cstddef>
#include <vector>

// Instruction sets of the inner loops. The build targets the baseline x86-64, so the wide ones are
// compiled for their own target and chosen at run time.
enum class ProductIsa { portable, avx2, avx512 };

bool productIsaAvailable(ProductIsa isa);
ProductIsa bestProductIsa();
// Every instruction set this processor runs, narrowest first.
std::vector<ProductIsa> availableProductIsas();

class BlockedProduct {
public:
  // rows[j] holds dim doubles; the rows must outlive the object. isa must be available.
  BlockedProduct(std::vector<const double *> rows, int dim, ProductIsa isa);

  int rowCount() const { return static_cast<int>(rows_.size()); }
  // Row stride of the dots() output: rowCount() rounded up to the block width.
  std::size_t stride() const { return paddedRows_; }
  // Every value of dots() and sumSquares() is a sum whose terms (exact products x[k]·y[k]) each
  // pass through at most this many roundings to double, additions and fused multiply-adds alike.
  int depth() const { return depth_; }

  // out[s·stride() + j] ≈ samples[s]·rows[j] over the first dim components, for s < nSamples and
  // j < rowCount(); out is resized to hold nSamples rounded up to the block height.
  void dots(const double *const *samples, int nSamples, std::vector<double> &out) const;
  // ≈ x[0]² + … + x[dim−1]², with the same depth.
  double sumSquares(const double *x) const;

  // The same sums, built by a caller that gets the components in chunks (a matrix read as a
  // stream): each chunk is at most kChunkLength components, every chunk but the last holds exactly
  // that many, and each component comes in one chunk only, so depth() holds as it is. A chunk is
  // packed once (the rows' values at its components), then added to the sums of any range of
  // samples whose values at the chunk's components lie one after the other.
  static constexpr int kChunkLength = 512;
  // A panel for packChunk, zero where no row stands.
  std::vector<double> chunkPanel() const;
  // Rows [first, last) of the panel: their values at the chunk's components.
  void packChunk(const int *components, int len, std::size_t first, std::size_t last,
                 double *panel) const;
  // out[s·stride() + j] += samples[s][0, len) · row j at the chunk's components, for s in
  // [first, last); first is a multiple of four and out holds last rounded up to four rows.
  void addChunk(const std::vector<double> &panel, const double *const *samples, std::size_t first,
                std::size_t last, int len, double *out) const;
  // One chunk's share of sumSquares, to be added to the sample's running sum.
  double chunkSquares(const double *x, int len) const;

private:
  std::vector<const double *> rows_;
  int dim_;
  ProductIsa isa_;
  std::size_t paddedRows_;
  int depth_;
};
