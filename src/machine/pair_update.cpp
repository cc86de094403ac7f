// The analytic two-variable step of the machine: the solver chooses the pair and fills the kernel
// columns colI and colJ; this moves alpha[i] and alpha[j] along their equality line, each within
// its own box [0, upperBound], and refreshes both variables' status. It lives with the machine
// because the machine's virtual table needs it wherever a machine exists, trained or only loaded.
#include <algorithm>
#include <cstdint>

#include "machine/machine.h"

void SVM::updateStatus(int t) {
  status[t] = static_cast<std::uint8_t>((alpha[t] < upperBound[t] - eps_bornes ? 1 : 0) +
                                        (alpha[t] > eps_bornes ? 2 : 0));
}

void StandardSVM::updatePair(int i, int j) {
  const double aI = alphaOldI;
  const double aJ = alphaOldJ;
  const double s = y[i] * y[j];
  const double boundI = upperBound[i];
  const double boundJ = upperBound[j];
  // Feasible range of alpha[i] on the line y[i]·alpha[i] + y[j]·alpha[j] = const, with alpha[i] in
  // [0, boundI] and alpha[j] in [0, boundJ].
  double low;
  double high;
  if (s >= 0) {
    const double sigma = aI + aJ;
    low = std::max(0.0, sigma - boundJ);
    high = std::min(boundI, sigma);
  } else {
    const double delta = aI - aJ;
    low = std::max(0.0, delta);
    high = std::min(boundI, boundJ + delta);
  }
  const double eta = colI[i] + colJ[j] - 2 * s * colI[j];
  double a;
  if (eta > 0) {
    a = aI + (s * grad[j] - grad[i]) / eta;
    if (a > high)
      a = high;
    else if (a < low)
      a = low;
  } else {
    // No curvature along the line: the objective is linear there, so go to the downhill end.
    a = grad[i] - s * grad[j] > 0 ? low : high;
  }
  alpha[i] = a;
  alpha[j] = alpha[j] - s * (alpha[i] - aI);
  updateStatus(i);
  updateStatus(j);
}
