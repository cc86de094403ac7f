// Checks of the training command's settings before anything is read or trained: every --option
// value and kernel parameter is parsed whole and range-checked, and a parameter the chosen kernel
// does not take is refused. Values the library answers with a status of its own (an iteration
// budget, n_iter_min_to_shrink below 1, a cache too small for two columns) are left to it.
#pragma once

#include <string>
#include <vector>

#include "trainer/session.h"

// The registry name of a kernel name the command accepts ("linear" is "dot", "rbf" is
// "gaussian"); other names are returned as they are.
std::string registryKernelName(const std::string &name);

// STATUS_OK, or ERR_INTERNAL with error naming the key, the value and the accepted range for an
// option that is not KEY=VALUE, has an unknown key, or a value that is not wholly a number of its
// kind within range.
int checkOptions(const std::vector<std::string> &options, std::string &error);

// STATUS_OK, or ERR_BASE_PARAMETER with error naming the flag, the value and the accepted range
// for a kernel parameter out of range, given twice (--std-dev and --gamma) or not taken by the
// chosen kernel; ERR_UNKNOWN_KERNEL for an unknown kernel name.
int checkKernelChoice(const KernelChoice &choice, std::string &error);
