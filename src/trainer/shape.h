// The training shape a model trained from a matrix keeps (machine/training_shape.h), measured on
// the dense training set the model is trained on.
#pragma once

#include "machine/training_shape.h"
#include "trainer/session.h"

// Per dimension of the dense set the mean and the sample standard deviation (n − 1; 0 for one
// sample) over its samples, and the quantiles at kShapeQuantiles of all its values, each by
// linear interpolation between the order statistics (x[(n−1)p] read between its two neighbours).
// Sums run in double in sample order, so the figures depend only on the set. Empty for a sparse
// or empty set, and for figures that do not fit a double (a model is then written without them).
TrainingShape measureShape(const TrainingSet &set);
