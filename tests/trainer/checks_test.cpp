// The training command's checks of --option and the kernel flags: each refusal's status and whole
// line, the values that pass to the library, and the order in which the kernel flags are parsed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/status.h"
#include "trainer/checks.h"

namespace {

// One call of checkOptions: the KEY=VALUE texts in the order given, and the status code and whole
// cause it must answer with. An accepted list expects STATUS_OK and an empty cause.
struct OptionsCase {
  std::vector<std::string> options;
  int status;
  const char *cause;
};

// Causes are compared whole, so a change of wording fails here too. Checking stops at the first
// bad entry: of C=2, =3 and C=0, the first passes and the second has an empty key, so the line
// ends after "key: " and C=0 goes unreported.
TEST(CheckOptions, RefusesWithTheKeyTheValueAndTheRange) {
  // Some rows catch what a plain number parser lets through: "1x" has a valid start, strtod would
  // skip the blank in "C= 1", and 5000000000 is a whole number but exceeds the 32-bit limit of
  // 2147483647.
  const OptionsCase cases[] = {
      {{"C=abc"}, ERR_INTERNAL, "--option C=abc: C takes a finite number above 0"},
      {{"C=1x"}, ERR_INTERNAL, "--option C=1x: C takes a finite number above 0"},
      {{"C=0"}, ERR_INTERNAL, "--option C=0: C takes a finite number above 0"},
      {{"C=inf"}, ERR_INTERNAL, "--option C=inf: C takes a finite number above 0"},
      {{"C= 1"}, ERR_INTERNAL, "--option C= 1: C takes a finite number above 0"},
      {{"regression_mode=yes"},
       ERR_INTERNAL,
       "--option regression_mode=yes: regression_mode takes 0 or 1"},
      {{"cache_size_meg=300000000"},
       ERR_INTERNAL,
       "--option cache_size_meg=300000000: cache_size_meg takes a number of megabytes above 0 "
       "and within the machine's memory"},
      {{"n_max_unshrink=-1"},
       ERR_INTERNAL,
       "--option n_max_unshrink=-1: n_max_unshrink takes a whole number, 0 or more"},
      {{"n_iter_min_to_shrink=5000000000"},
       ERR_INTERNAL,
       "--option n_iter_min_to_shrink=5000000000: n_iter_min_to_shrink takes a whole number"},
      {{"eps_fin=nan"},
       ERR_INTERNAL,
       "--option eps_fin=nan: eps_fin takes a finite number, 0 or more"},
      {{"c=10"}, ERR_INTERNAL, "unknown option key: c"},
      {{"C"}, ERR_INTERNAL, "--option C: expected KEY=VALUE"},
      {{"C=2", "=3", "C=0"}, ERR_INTERNAL, "unknown option key: "},
      // Left to the library, which answers with statuses of its own, or valid.
      {{"n_iter_min_to_shrink=0", "eps_fin=0", "n_max_unshrink=0", "cache_size_meg=1e-9", "C=1e-3",
        "regression_mode=1", "C=5"},
       STATUS_OK,
       ""},
      {{}, STATUS_OK, ""},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The expected cause
  // labels a wrong status, since the code alone would not tell which row failed.
  for (const OptionsCase &c : cases) {
    const Status checked = checkOptions(c.options);
    EXPECT_EQ(checked.code(), c.status) << c.cause;
    EXPECT_EQ(checked.cause(), c.cause);
  }
}

// One call of checkKernelChoice, with the same convention as above: an empty cause goes with
// STATUS_OK.
struct ChoiceCase {
  KernelChoice choice;
  int status;
  const char *cause;
};

// Builds a table row's choice in one expression. The parameter is a plain function pointer, so
// only lambdas without captures can be passed. Values must have the exact type of the flag's row,
// hence std::int32_t{3} and std::string("2.5") in the callers: set throws std::logic_error
// otherwise, which would end the test while its table is still being built.
KernelChoice kernelWith(const char *name, void (*set)(KernelChoice &) = nullptr) {
  KernelChoice choice;
  choice.name = name;
  // The default is null, for a choice with a kernel name and no flags; calling a null function
  // pointer is undefined.
  if (set)
    set(choice);
  return choice;
}

// Gives both infinities, the negative one by negation; the refusals print them as inf and -inf.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The tiny widths lie on both sides of where a square underflows. 1e-170 squared is 1e-340, below
// the smallest positive double of about 4.9e-324, so it becomes 0 and is refused. 1e-154 squared
// is 1e-308, still above 0, so it passes.
TEST(CheckKernelChoice, RefusesWithTheFlagTheValueAndTheRange) {
  const ChoiceCase cases[] = {
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("std-dev", -5.0); }), ERR_BASE_PARAMETER,
       "--std-dev -5: the width must be a finite number above 0"},
      {kernelWith("rbf", [](KernelChoice &k) { k.set("gamma", 0.0); }), ERR_BASE_PARAMETER,
       "--gamma 0: gamma must be a finite number above 0"},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("gamma", kInfinity); }),
       ERR_BASE_PARAMETER, "--gamma inf: gamma must be a finite number above 0"},
      {kernelWith("gaussian",
                  [](KernelChoice &k) {
                    // These two values agree, since gamma is 1 over the squared std-dev, and are
                    // refused all the same: giving both flags is the error, not a conflict between
                    // them.
                    k.set("gamma", 1.0);
                    k.set("std-dev", 1.0);
                  }),
       ERR_BASE_PARAMETER, "--std-dev and --gamma set the same width; give one"},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("3x")); }),
       ERR_BASE_PARAMETER, "--width 3x: the width must be a finite number above 0"},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("1e-310")); }),
       ERR_BASE_PARAMETER, "--width 1e-310: the width must be a finite number above 0"},
      {kernelWith("polynomial", [](KernelChoice &k) { k.set("degree", std::int32_t{1001}); }),
       ERR_BASE_PARAMETER, "--degree 1001: the degree must be 1 to 1000"},
      {kernelWith("polynomial", [](KernelChoice &k) { k.set("degree", std::int32_t{0}); }),
       ERR_BASE_PARAMETER, "--degree 0: the degree must be 1 to 1000"},
      {kernelWith("sigmoid", [](KernelChoice &k) { k.set("scale", kInfinity); }),
       ERR_BASE_PARAMETER, "--scale inf: the scale must be a finite number"},
      {kernelWith("polynomial",
                  [](KernelChoice &k) {
                    // Both values are out of range, but one line is reported, for --degree, which
                    // is checked first. The next row shows that the same shift is refused when it
                    // stands alone.
                    k.set("degree", std::int32_t{0});
                    k.set("shift", -kInfinity);
                  }),
       ERR_BASE_PARAMETER, "--degree 0: the degree must be 1 to 1000"},
      {kernelWith("polynomial", [](KernelChoice &k) { k.set("shift", -kInfinity); }),
       ERR_BASE_PARAMETER, "--shift -inf: the shift must be a finite number"},
      {kernelWith("dot", [](KernelChoice &k) { k.set("degree", std::int32_t{3}); }),
       ERR_BASE_PARAMETER, "--degree does not apply to the dot kernel (it takes none)"},
      {kernelWith("sigmoid", [](KernelChoice &k) { k.set("std-dev", 3.0); }), ERR_BASE_PARAMETER,
       "--std-dev does not apply to the sigmoid kernel (it takes --scale, --shift)"},
      {kernelWith("polynomial", [](KernelChoice &k) { k.set("gamma", 1.0); }), ERR_BASE_PARAMETER,
       "--gamma does not apply to the polynomial kernel (it takes --degree, --scale, --shift)"},
      // Flags are checked in the choice's order: --width before --degree.
      {kernelWith("rbf",
                  [](KernelChoice &k) {
                    // Set in the opposite order to the one expected in the report, so a check that
                    // followed the order of the set calls would name --degree and fail here.
                    k.set("degree", std::int32_t{2});
                    k.set("width", std::string("1"));
                  }),
       ERR_BASE_PARAMETER,
       "--width does not apply to the gaussian kernel (it takes --std-dev or --gamma)"},
      // A value in range that the kernel would keep as one out of range: refused before any
      // training, which would refuse it with no word why.
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("1e-200")); }),
       ERR_BASE_PARAMETER,
       "--width 1e-200: the model file would hold the width as 0; the width must be a finite "
       "number above 0"},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("std-dev", 1e-170); }),
       ERR_BASE_PARAMETER,
       "--std-dev 9.9999999999999998e-171: the model file would hold the width as 0; the width "
       "must be a finite number above 0"},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("gamma", 5e-324); }), STATUS_OK, ""},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("1e-154")); }),
       STATUS_OK, ""},
      {kernelWith("cubic"), ERR_UNKNOWN_KERNEL, "unknown kernel: cubic"},
      {kernelWith("polynomial",
                  [](KernelChoice &k) {
                    // 1000 is the highest degree accepted, next to the refused 1001. Scale and
                    // shift need only be finite, so a negative scale and a zero shift pass.
                    k.set("degree", std::int32_t{1000});
                    k.set("scale", -2.0);
                    k.set("shift", 0.0);
                  }),
       STATUS_OK, ""},
      {kernelWith("linear"), STATUS_OK, ""},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("0x1p-3")); }),
       STATUS_OK, ""},
  };
  for (const ChoiceCase &c : cases) {
    const Status checked = checkKernelChoice(c.choice);
    EXPECT_EQ(checked.code(), c.status) << c.cause;
    EXPECT_EQ(checked.cause(), c.cause);
  }
}

// Every kernel flag of the registry is parsed and checked once (a flag left out could be neither
// parsed nor checked), the flags that were once the choice's fields first and in their old order.
TEST(KernelFlagsInParseOrder, HoldEveryRegistryFlagOnceInTheHistoricOrder) {
  std::vector<std::string> order;
  for (const ParameterRow *flag : kernelFlagsInParseOrder())
    order.emplace_back(flag->name);
  // A set drops duplicates, so equal sizes mean no name repeats. Together with the equal count and
  // the search for each registry flag below, this makes the order a rearrangement of the registry;
  // the count alone would accept one flag twice and another left out.
  EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size());
  EXPECT_EQ(order.size(), kernelFlags().size());
  for (const ParameterRow &flag : kernelFlags())
    EXPECT_NE(std::find(order.begin(), order.end(), flag.name), order.end()) << flag.name;
  const std::vector<std::string> historic = {"std-dev", "gamma", "width",
                                             "degree",  "scale", "shift"};
  // Only the first six places are fixed, so a flag added to the registry has to come after them.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6), historic);
}

// The choice holds a flag's value only with its row's type: a value of another type would be read
// as no value at all.
TEST(KernelChoiceSet, RefusesAFlagOfNoRowOrAValueOfAnotherType) {
  // One flag of each value type: a whole number, a text and a real number.
  KernelChoice choice;
  choice.set("degree", std::int32_t{3});
  choice.set("width", std::string("2"));
  choice.set("scale", 0.5);
  EXPECT_EQ(choice.integer("degree"), 3);
  EXPECT_EQ(choice.text("width"), "2");
  EXPECT_EQ(choice.real("scale"), 0.5);
  // The degree is set, but asking for it as a real number finds nothing: getters do not convert
  // between types.
  EXPECT_FALSE(choice.real("degree"));
  EXPECT_FALSE(choice.has("shift"));
  // A whole number is not widened to a real one, nor 2.0 narrowed for the degree below. The third
  // throw is for a name that has no row.
  EXPECT_THROW(choice.set("scale", std::int32_t{1}), std::logic_error);
  EXPECT_THROW(choice.set("degree", 2.0), std::logic_error);
  EXPECT_THROW(choice.set("radius", 2.0), std::logic_error);
  choice.unset("scale");
  EXPECT_FALSE(choice.has("scale"));
}

// The notice is empty when there is nothing to tell the user.
struct NoticeCase {
  KernelChoice choice;
  const char *notice;
};

// Texts are compared, not numbers: 2.50 and 2.5 are equal in value and still give a notice.
// 1.23456789 is cut to six significant digits, 1.23457, which does change the number trained with.
TEST(StoredTextNotice, TellsOfAWidthTheModelFileHoldsAsAnotherText) {
  const NoticeCase cases[] = {
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("2.50")); }),
       "the model file holds the user width as 2.5, so training uses 2.5 (given: 2.50)"},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("1.23456789")); }),
       "the model file holds the user width as 1.23457, so training uses 1.23457 (given: "
       "1.23456789)"},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("2.5")); }), ""},
      {kernelWith("user", nullptr), ""},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("std-dev", 3.0); }), ""},
  };
  for (const NoticeCase &c : cases)
    EXPECT_EQ(storedTextNotice(c.choice), c.notice);
}

// The parameter asked for may differ from the flag that was set; an empty value means that the
// choice does not determine it.
struct ChosenCase {
  KernelChoice choice;
  const char *parameter;
  std::optional<KernelParameter> value;
};

// A gamma answers for std-dev as 1 / sqrt(gamma): 0.25 gives 1 / 0.5 = 2. Asking for gamma itself
// gives nothing even when it was set. The user width comes back as typed, "2.50", not in the model
// file's form, and an unset scale is empty rather than a default.
TEST(ChosenValue, IsTheFlagsOwnOrTheOneGivenInAnotherForm) {
  const ChosenCase cases[] = {
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("std-dev", 3.0); }), "std-dev", 3.0},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("gamma", 0.25); }), "std-dev", 2.0},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("gamma", 2.0); }), "std-dev",
       1 / std::sqrt(2.0)},
      {kernelWith("polynomial", [](KernelChoice &k) { k.set("degree", std::int32_t{7}); }),
       "degree", std::int32_t{7}},
      {kernelWith("polynomial", [](KernelChoice &k) { k.set("degree", std::int32_t{7}); }), "scale",
       std::nullopt},
      {kernelWith("user", [](KernelChoice &k) { k.set("width", std::string("2.50")); }), "width",
       std::string("2.50")},
      {kernelWith("sigmoid", [](KernelChoice &k) { k.set("shift", -1.5); }), "shift", -1.5},
      {kernelWith("gaussian"), "std-dev", std::nullopt},
      {kernelWith("gaussian", [](KernelChoice &k) { k.set("gamma", 4.0); }), "gamma", std::nullopt},
  };
  for (const ChosenCase &c : cases)
    EXPECT_EQ(chosenValue(c.choice, c.parameter), c.value) << c.parameter;
}

// The two names of an alias must not mix: its target is found in the registry, while the alias
// itself is not, or one word could mean two kernels.
TEST(KernelAliases, NameRegistryKernels) {
  for (const KernelAlias &alias : kernelAliases()) {
    EXPECT_NE(findKernelKind(std::string(alias.name)), nullptr) << alias.alias;
    EXPECT_EQ(findKernelKind(std::string(alias.alias)), nullptr) << alias.alias;
    EXPECT_EQ(registryKernelName(alias.alias), alias.name);
  }
  // Fixed examples beside the loop, which would pass on an empty alias table. A name that is
  // neither alias nor kernel comes back unchanged, so a refusal can quote it as typed.
  EXPECT_EQ(registryKernelName("rbf"), "gaussian");
  EXPECT_EQ(registryKernelName("cubic"), "cubic");
}

} // namespace
