// The checks of the training command's settings before anything is read: every option value and
// kernel parameter parsed whole and range-checked.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/status.h"
#include "kernel_choice.h"
#include "trainer/checks.h"

namespace {

// Every setting refused before training: the status and a part of the line that names the key,
// the value and the range. Values the library answers itself pass here.
struct SettingCase {
  std::vector<std::string> options;
  KernelChoice kernel;
  int status;
  const char *errorPart;
};

TEST(SettingChecks, EachValueIsParsedWholeAndRangeChecked) {
  const SettingCase cases[] = {
      {{"C=abc"}, {}, ERR_INTERNAL, "C=abc: C takes a finite number above 0"},
      {{"C=1x"}, {}, ERR_INTERNAL, "C=1x"},
      {{"C=0"}, {}, ERR_INTERNAL, "C=0"},
      {{"C=inf"}, {}, ERR_INTERNAL, "C=inf"},
      {{"C= 1"}, {}, ERR_INTERNAL, "C= 1"},
      {{"regression_mode=yes"}, {}, ERR_INTERNAL, "takes 0 or 1"},
      {{"cache_size_meg=300000000"}, {}, ERR_INTERNAL, "within the machine's memory"},
      {{"cache_size_meg=-1"}, {}, ERR_INTERNAL, "cache_size_meg=-1"},
      {{"n_max_unshrink=-1"}, {}, ERR_INTERNAL, "0 or more"},
      {{"n_iter_min_to_shrink=5000000000"}, {}, ERR_INTERNAL, "a whole number"},
      {{"eps_fin=nan"}, {}, ERR_INTERNAL, "eps_fin=nan"},
      {{"c=10"}, {}, ERR_INTERNAL, "unknown option key: c"},
      {{"C"}, {}, ERR_INTERNAL, "expected KEY=VALUE"},
      // Left to the library, which answers with statuses of its own, or valid.
      {{"n_iter_min_to_shrink=0", "eps_fin=0", "n_max_unshrink=0", "cache_size_meg=1e-9", "C=1e-3",
        "regression_mode=1"},
       {},
       STATUS_OK,
       ""},
      {{},
       kernelWith("gaussian", [](KernelChoice &k) { k.stdDev = -5; }),
       ERR_BASE_PARAMETER,
       "--std-dev -5: the width must be a finite number above 0"},
      {{},
       kernelWith("rbf", [](KernelChoice &k) { k.gamma = 0; }),
       ERR_BASE_PARAMETER,
       "--gamma 0"},
      {{},
       kernelWith("gaussian",
                  [](KernelChoice &k) {
                    k.gamma = 1;
                    k.stdDev = 1;
                  }),
       ERR_BASE_PARAMETER,
       "give one"},
      {{},
       kernelWith("user", [](KernelChoice &k) { k.width = "3x"; }),
       ERR_BASE_PARAMETER,
       "--width 3x"},
      {{},
       kernelWith("polynomial", [](KernelChoice &k) { k.degree = 1001; }),
       ERR_BASE_PARAMETER,
       "1 to 1000"},
      {{},
       kernelWith("sigmoid",
                  [](KernelChoice &k) { k.scale = std::numeric_limits<double>::infinity(); }),
       ERR_BASE_PARAMETER,
       "--scale inf"},
      {{},
       kernelWith("dot", [](KernelChoice &k) { k.degree = 3; }),
       ERR_BASE_PARAMETER,
       "--degree does not apply to the dot kernel"},
      {{},
       kernelWith("sigmoid", [](KernelChoice &k) { k.stdDev = 3; }),
       ERR_BASE_PARAMETER,
       "(it takes --scale, --shift)"},
      {{}, kernelWith("cubic", nullptr), ERR_UNKNOWN_KERNEL, "unknown kernel: cubic"},
      {{},
       kernelWith("polynomial",
                  [](KernelChoice &k) {
                    k.degree = 1000;
                    k.scale = -2;
                    k.shift = 0;
                  }),
       STATUS_OK,
       ""},
  };
  for (const SettingCase &c : cases) {
    std::string error;
    int status = checkOptions(c.options, error);
    if (status == STATUS_OK)
      status = checkKernelChoice(c.kernel, error);
    EXPECT_EQ(status, c.status) << c.errorPart;
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
  }
}

} // namespace
