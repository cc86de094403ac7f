// norrigan --info: a model file described in "field: value" lines on standard output. Loading
// failures throw FatalError like any model load (the caller prints them).
#pragma once

#include <string>

class StandardSVM;

// What a model says about the names it was trained with. Model files carry no names yet, so both
// are false; this is the one place that will read them once they do.
struct ModelNames {
  bool genes = false;
  bool classes = false;
};
ModelNames modelNames(const StandardSVM &machine);

// The kernel's name and parameters as the training command's options name them, e.g.
// "gaussian (std-dev 10)".
std::string describeKernel(const StandardSVM &machine);

// The whole description of a loaded model, one field per line.
std::string describeModel(const StandardSVM &machine);

// Loads the model and prints describeModel; STATUS_OK or ERR_FILE_WRITE.
int printModelInfo(const char *modelPath);
