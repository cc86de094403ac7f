// Dot, polynomial and sigmoid kernels.
#include "kernels/dot_family.h"

#include <cmath>

DotKernel::DotKernel(SVM *svm) : DotFunctionKernel(svm) { kernelType = kType; }

KernelFormula DotKernel::formula() const { return {KernelFormula::Family::dot}; }

PolynomialKernel::PolynomialKernel(SVM *svm) : DotFunctionKernel(svm) { kernelType = kType; }

void PolynomialKernel::setParameters(int newDegree, double newScale, double newShift) {
  degree = newDegree;
  scale = newScale;
  shift = newShift;
}

void PolynomialKernel::getParameters(int &degreeOut, double &scaleOut, double &shiftOut) const {
  degreeOut = degree;
  scaleOut = scale;
  shiftOut = shift;
}

KernelParameters PolynomialKernel::parameterValues() const {
  return {std::int32_t{degree}, scale, shift};
}

void PolynomialKernel::setParameterValues(const KernelParameters &values) {
  setParameters(std::get<std::int32_t>(values.at(0)), std::get<double>(values.at(1)),
                std::get<double>(values.at(2)));
}

KernelFormula PolynomialKernel::formula() const {
  return {KernelFormula::Family::polynomial, degree, scale, shift};
}

// The power is a chain of multiplications, not powl, so that every value is reproducible; a degree
// below 2 gives t itself (degree 0 too).
extended PolynomialKernel::value(extended p) const {
  const extended t = p * scale + shift;
  extended result = t;
  for (int n = 1; n < degree; ++n)
    result = result * t;
  return result;
}

SigmoidKernel::SigmoidKernel(SVM *svm) : DotFunctionKernel(svm) { kernelType = kType; }

void SigmoidKernel::setParameters(double newScale, double newShift) {
  scale = newScale;
  shift = newShift;
}

void SigmoidKernel::getParameters(double &scaleOut, double &shiftOut) const {
  scaleOut = scale;
  shiftOut = shift;
}

KernelParameters SigmoidKernel::parameterValues() const { return {scale, shift}; }

void SigmoidKernel::setParameterValues(const KernelParameters &values) {
  setParameters(std::get<double>(values.at(0)), std::get<double>(values.at(1)));
}

KernelFormula SigmoidKernel::formula() const {
  return {KernelFormula::Family::sigmoid, 0, scale, shift};
}

extended SigmoidKernel::value(extended p) const {
  return static_cast<double>(sigmoidTanh(p * scale + shift));
}

// tanh(t) as -sign(t)·w/(w + 2) with w = exp(-|2t|) - 1: the exponent is never positive, so no
// finite t overflows, and large |t| gives exactly ±1.
extended sigmoidTanh(extended t) {
  const extended u = -std::fabs(t + t);
  extended w = expm1l(u);
  if (w == 0)
    w = u; // keeps the sign of zero and the tiniest values that underflow
  const extended q = w * (1 / (w + 2));
  return std::signbit(t) ? q * 1 : q * -1;
}
