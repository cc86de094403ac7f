// Platt's sigmoid of one binary machine's decision value, the probability a model may carry: the
// machine holds one, the model file stores it as a metadata line (model/model_metadata.h).
#pragma once

// P(positive class | decision value f) = 1 / (1 + exp(a·f + b)).
struct Sigmoid {
  double a = 0;
  double b = 0;
  bool operator==(const Sigmoid &) const = default;
};
