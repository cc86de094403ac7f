// The weight vector of a trained model, w = the sum over its support vectors of coefficient times
// example: the model's normal vector when the kernel is the dot product. The machine must hold a
// trained model whose examples are still alive (they are borrowed, as for writeModel).
#pragma once

#include <vector>

#include "machine/machine.h"

// Adds w to w[0 … dim-1]: support vectors in order, components in increasing order, each step
// w[k] = x[k]·c + w[k] in double. A sparse example adds the entries whose index lies in 0..dim-1,
// which gives the same w as its dense form; entries outside that range have no place in w.
void addWeights(const StandardSVM &svm, double *w);

// w from zero: bit for bit the weights writeModel hands out.
std::vector<double> modelWeights(const StandardSVM &svm);
