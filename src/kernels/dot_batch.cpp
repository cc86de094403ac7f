// Batched dot products of one stored example against several others. Each sum keeps dotPair's
// order (increasing k, every product and partial sum in extended precision), so results match
// dotPair bit for bit; only the independent sums of different pairs are interleaved, which lets
// the x87 additions of four pairs overlap instead of waiting on one another.
#include "kernels/kernel.h"
#include "svm/machine.h"

namespace {

constexpr int kLanes = 4;

// b[k] widened to extended and pinned to the top of the x87 stack. Without the pin the compiler
// multiplies by b[k] straight from memory, which overwrites the register holding a[k] and costs
// a copy of it per product; with it, a[k] stays put and each product is one load and one multiply.
// The value is exact either way.
inline extended widen(const double *p) {
  extended v = *p;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("" : "+t"(v));
#endif
  return v;
}

void dotDenseLanes(const double *a, const double *const *b, int dim, extended *out) {
  extended s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  const double *b0 = b[0], *b1 = b[1], *b2 = b[2], *b3 = b[3];
  for (int k = 0; k < dim; ++k) {
    const extended ak = a[k];
    s0 = s0 + ak * widen(b0 + k);
    s1 = s1 + ak * widen(b1 + k);
    s2 = s2 + ak * widen(b2 + k);
    s3 = s3 + ak * widen(b3 + k);
  }
  out[0] = s0;
  out[1] = s1;
  out[2] = s2;
  out[3] = s3;
}

} // namespace

void Kernel::dotPairs(int i, const int *js, int n, extended *out) const {
  int m = 0;
  if (!machine->sparse_mode) {
    const double *const *examples = machine->denseExamples;
    const double *a = examples[i];
    for (; m + kLanes <= n; m += kLanes) {
      const double *b[kLanes] = {examples[js[m]], examples[js[m + 1]], examples[js[m + 2]],
                                 examples[js[m + 3]]};
      dotDenseLanes(a, b, machine->dim, out + m);
    }
  }
  for (; m < n; ++m)
    out[m] = dotPair(i, js[m]);
}
