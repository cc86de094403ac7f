/*
 * Checks the state a machine carries around its solver: the default options, options set from
 * text, and what releaseTraining() frees or keeps. setOption() matches a key, converts the text
 * and writes one field; an unknown key returns ERR_INTERNAL and writes nothing. The release tests
 * do not train but put the machine into its trained state by hand. trainingReady decides whether a
 * release does anything, so a model that is ready without it must survive.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "common/status.h"
#include "machine/machine.h"

namespace {

TEST(MachineDefaults, FreshStandardSVM) {
  StandardSVM m;
  EXPECT_EQ(m.C, 100);
  EXPECT_EQ(m.eps_regression, 0.7);
  EXPECT_EQ(m.cache_size_meg, 50);
  EXPECT_EQ(m.eps_shrink, 1e-9);
  EXPECT_EQ(m.eps_fin, 0.01);
  EXPECT_EQ(m.eps_bornes, 1e-12);
  EXPECT_EQ(m.n_iter_min_to_shrink, 100);
  EXPECT_EQ(m.n_max_unshrink, 1);
  EXPECT_FALSE(m.regression_mode);
  EXPECT_FALSE(m.sparse_mode);
  EXPECT_FALSE(m.unshrink_mode);
  EXPECT_EQ(m.n_sv, 0);
  EXPECT_EQ(m.n_sv_at_bound, 0);
  EXPECT_FALSE(m.trainingReady);
  EXPECT_FALSE(m.modelReady);
  // No kernel is made by default; one attaches itself when it is constructed on the machine.
  EXPECT_EQ(m.kernel, nullptr);
}

// Every option field, to show that a call changed exactly one of them (or none).
struct Options {
  double C, eps_regression, cache_size_meg, eps_shrink, eps_fin, eps_bornes;
  int n_iter_min_to_shrink, n_max_unshrink;
  bool regression_mode, sparse_mode, unshrink_mode;
  // The defaulted comparison covers a newly added field by itself, but optionsOf() must be
  // extended along with it.
  bool operator==(const Options &) const = default;
};

Options optionsOf(const StandardSVM &m) {
  // The braces fill Options by position, so this order must follow the declaration. Two doubles
  // swapped here would still compile, and the changes expected by the cases would then land on the
  // wrong field.
  return {m.C,
          m.eps_regression,
          m.cache_size_meg,
          m.eps_shrink,
          m.eps_fin,
          m.eps_bornes,
          m.n_iter_min_to_shrink,
          m.n_max_unshrink,
          m.regression_mode,
          m.sparse_mode,
          m.unshrink_mode};
}

struct OptionCase {
  const char *name;
  const char *key;
  const char *value;
  // Edits a snapshot of the options and never the machine, so it states the wanted outcome
  // independently of setOption().
  std::function<void(Options &)> expectedChange;
};
void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class SetOption : public testing::TestWithParam<OptionCase> {};

TEST_P(SetOption, StoresTheConvertedValueInItsFieldOnly) {
  const OptionCase &c = GetParam();
  StandardSVM m;
  m.sparse_mode = m.unshrink_mode = m.regression_mode = true; // so that false is visible
  // Taken after the flags are set and before the call. The whole set is compared afterwards, so a
  // write to a second field fails the test too.
  Options expected = optionsOf(m);
  c.expectedChange(expected);
  // The status reports on the key, not on the text: "abc" for eps_fin stores 0 and still returns
  // STATUS_OK.
  EXPECT_EQ(m.setOption(c.key, c.value), STATUS_OK);
  EXPECT_EQ(optionsOf(m), expected);
}

// Three conversions are pinned down. A flag is true only for the exact text "1", so "true", "01"
// and " 1" all clear it. An integer skips leading blanks and stops at the first character that
// does not fit, so "25abc" gives 25 and "abc" gives 0, and values beyond int are clamped to
// INT_MAX or INT_MIN. A real number is read the same lenient way, so " 2.5x" gives 2.5.
INSTANTIATE_TEST_SUITE_P(
    Keys, SetOption,
    testing::Values(
        OptionCase{"C", "C", "10", [](Options &o) { o.C = 10; }},
        OptionCase{"EpsRegression", "eps_regression", "0.25",
                   [](Options &o) { o.eps_regression = 0.25; }},
        OptionCase{"CacheSize", "cache_size_meg", "12.5",
                   [](Options &o) { o.cache_size_meg = 12.5; }},
        OptionCase{"RegressionOne", "regression_mode", "1",
                   [](Options &o) { o.regression_mode = true; }},
        OptionCase{"RegressionZero", "regression_mode", "0",
                   [](Options &o) { o.regression_mode = false; }},
        OptionCase{"SparseOne", "sparse_mode", "1", [](Options &o) { o.sparse_mode = true; }},
        OptionCase{"SparseTrueText", "sparse_mode", "true",
                   [](Options &o) { o.sparse_mode = false; }},
        OptionCase{"SparseYes", "sparse_mode", "yes", [](Options &o) { o.sparse_mode = false; }},
        OptionCase{"SparseOnePointZero", "sparse_mode", "1.0",
                   [](Options &o) { o.sparse_mode = false; }},
        OptionCase{"SparseLeadingZero", "sparse_mode", "01",
                   [](Options &o) { o.sparse_mode = false; }},
        OptionCase{"SparseLeadingBlank", "sparse_mode", " 1",
                   [](Options &o) { o.sparse_mode = false; }},
        OptionCase{"SparseEmpty", "sparse_mode", "", [](Options &o) { o.sparse_mode = false; }},
        OptionCase{"Unshrink", "unshrink_mode", "2", [](Options &o) { o.unshrink_mode = false; }},
        OptionCase{"ShrinkTrailingText", "n_iter_min_to_shrink", "25abc",
                   [](Options &o) { o.n_iter_min_to_shrink = 25; }},
        OptionCase{"ShrinkNoDigits", "n_iter_min_to_shrink", "abc",
                   [](Options &o) { o.n_iter_min_to_shrink = 0; }},
        OptionCase{"ShrinkLeadingBlank", "n_iter_min_to_shrink", " 7",
                   [](Options &o) { o.n_iter_min_to_shrink = 7; }},
        OptionCase{"ShrinkPlusSign", "n_iter_min_to_shrink", "+12",
                   [](Options &o) { o.n_iter_min_to_shrink = 12; }},
        OptionCase{"ShrinkAboveRange", "n_iter_min_to_shrink", "99999999999",
                   [](Options &o) { o.n_iter_min_to_shrink = INT_MAX; }},
        OptionCase{"ShrinkBelowRange", "n_iter_min_to_shrink", "-99999999999",
                   [](Options &o) { o.n_iter_min_to_shrink = INT_MIN; }},
        OptionCase{"MaxUnshrink", "n_max_unshrink", "-3",
                   [](Options &o) { o.n_max_unshrink = -3; }},
        OptionCase{"EpsShrink", "eps_shrink", "2e-7", [](Options &o) { o.eps_shrink = 2e-7; }},
        OptionCase{"EpsFin", "eps_fin", "1e-3", [](Options &o) { o.eps_fin = 0.001; }},
        OptionCase{"EpsFinNoNumber", "eps_fin", "abc", [](Options &o) { o.eps_fin = 0; }},
        OptionCase{"EpsBornes", "eps_bornes", " 2.5x", [](Options &o) { o.eps_bornes = 2.5; }}),
    [](const testing::TestParamInfo<OptionCase> &item) { return std::string(item.param.name); });

TEST(SetOption, UnknownKeysChangeNothing) {
  // Near misses of real keys: wrong case, stray blanks or a newline, a bare prefix, and n_sv,
  // which is a field but not an option.
  for (const char *key : {"c", "C ", " C", "", "Sparse_mode", "eps", "eps_fin\n", "n_sv"}) {
    // A new machine for each key, so that a change made by one key cannot become the starting
    // point of the next.
    StandardSVM m;
    const Options before = optionsOf(m);
    EXPECT_EQ(m.setOption(key, "1"), ERR_INTERNAL) << '"' << key << '"';
    EXPECT_EQ(optionsOf(m), before) << '"' << key << '"';
  }
}

TEST(SetOption, KeyWithAnEmbeddedNulIsUnknown) {
  StandardSVM m;
  // The explicit length keeps the NUL and the x in the key. Comparing it as a C string would stop
  // after "C" and wrongly match.
  EXPECT_EQ(m.setOption(std::string("C\0x", 3), "10"), ERR_INTERNAL);
  EXPECT_EQ(m.C, 100);
}

TEST(SetOption, BaseMachineKnowsOnlyItsOwnKeys) {
  // Supplies an empty pair update so that the base can be instantiated, and leaves setOption()
  // alone so that the calls below reach SVM's own version.
  struct BaseOnly : SVM {
    void updatePair(int, int) override {}
  } m;
  EXPECT_EQ(m.setOption("C", "10"), ERR_INTERNAL);
  EXPECT_EQ(m.setOption("regression_mode", "1"), ERR_INTERNAL);
  EXPECT_EQ(m.setOption("eps_fin", "0.5"), STATUS_OK);
  EXPECT_EQ(m.eps_fin, 0.5);
}

TEST(SetOption, DerivedMachineFallsBackToTheBaseKeys) {
  StandardSVM m;
  // Calling through the base reference shows that setOption() is virtual; otherwise "C" would be
  // rejected, as in the test above.
  SVM &base = m;
  EXPECT_EQ(base.setOption("C", "3"), STATUS_OK); // dispatches to StandardSVM
  EXPECT_EQ(m.C, 3);
  // An override that returned an error for every key outside its own would fail here.
  EXPECT_EQ(base.setOption("n_max_unshrink", "4"), STATUS_OK);
  EXPECT_EQ(m.n_max_unshrink, 4);
}

// A machine in the trained state, as training set-up and support-vector extraction leave it.
void fakeTraining(StandardSVM &m, bool regression, const double *targets) {
  // Regression uses two variables for each example, so the two targets become four variables;
  // classification uses one for each.
  const int nVars = regression ? 4 : 2;
  m.regression_mode = regression;
  m.targets = targets;
  if (regression) {
    // Regression signs are built by the machine, +1 for the first half of the variables and -1 for
    // the second, and y points into that vector. Classification points y straight at the caller's
    // targets, so that array must outlive the machine's use of it.
    m.ownedY = {1, 1, -1, -1};
    m.y = m.ownedY.data();
  } else {
    m.y = targets;
  }
  m.active.assign(nVars, 0);
  m.activeNext.assign(nVars, 0);
  m.grad.assign(nVars, 0.5);
  m.lastKept.assign(nVars, 0);
  m.alpha.assign(nVars, 0.25);
  m.status.assign(nVars, 3);
  m.upperBound.assign(nVars, 100);
  m.trainingReady = true;
  m.svIndex = {0, 1};
  m.svCoef = {0.5, -0.5};
  m.n_sv = 2;
  m.n_sv_at_bound = 1;
  // Nonzero, like the count at bound, so that a value kept by the release can be told from one
  // reset to 0.
  m.b = 0.125;
  m.modelReady = true;
}

TEST(ReleaseTraining, FreshMachineStaysFresh) {
  StandardSVM m;
  m.releaseTraining();
  EXPECT_FALSE(m.trainingReady);
  EXPECT_FALSE(m.modelReady);
  EXPECT_EQ(m.n_sv, 0);
}

TEST(ReleaseTraining, LoadedModelIsKept) {
  StandardSVM m;
  // modelReady without trainingReady is the state of a model that did not come from training on
  // this machine. Its support vectors must not be mistaken for training leftovers.
  m.modelReady = true;
  m.n_sv = 3;
  m.svIndex = {0, 1, 2};
  m.svCoef = {1, 2, 3};
  m.releaseTraining();
  EXPECT_TRUE(m.modelReady);
  EXPECT_EQ(m.n_sv, 3);
  EXPECT_EQ(m.svCoef.size(), 3u);
}

TEST(ReleaseTraining, FreesSolverStateAndModelOnce) {
  const double targets[2] = {1, -1};
  // Both modes are run because they differ in who owns y.
  for (bool regression : {false, true}) {
    StandardSVM m;
    fakeTraining(m, regression, targets);
    m.releaseTraining();
    EXPECT_FALSE(m.trainingReady);
    EXPECT_FALSE(m.modelReady);
    EXPECT_EQ(m.n_sv, 0);
    // Capacity is checked and not size, because clear() empties a vector but may keep its memory.
    for (std::size_t size :
         {m.active.capacity(), m.activeNext.capacity(), m.grad.capacity(), m.lastKept.capacity(),
          m.alpha.capacity(), m.status.capacity(), m.upperBound.capacity(), m.svIndex.capacity(),
          m.svCoef.capacity(), m.ownedY.capacity()})
      EXPECT_EQ(size, 0u);
    // Kept: the bias, the count at bound, the options and the caller's arrays.
    EXPECT_EQ(m.b, 0.125);
    EXPECT_EQ(m.n_sv_at_bound, 1);
    EXPECT_EQ(m.targets, targets);
    // In regression y pointed into the vector just freed, so it must become null; in
    // classification it still points at the caller's array.
    EXPECT_EQ(m.y, regression ? nullptr : targets);
    EXPECT_EQ(targets[0], 1);

    // The 7 acts as a probe: if the release body ran again, it would be set back to 0.
    m.n_sv = 7; // a second release finds nothing to do
    m.releaseTraining();
    EXPECT_EQ(m.n_sv, 7);
  }
}

// Whether y is the machine's is recorded at set-up; the option's later value does not matter.
TEST(ReleaseTraining, OwnershipOfYDoesNotFollowALaterOptionChange) {
  const double targets[2] = {1, -1};
  StandardSVM classification;
  fakeTraining(classification, false, targets);
  // Now the option says regression while y still points at the caller's array. A release that went
  // by the option would clear that pointer.
  classification.setOption("regression_mode", "1");
  classification.releaseTraining();
  EXPECT_EQ(classification.y, targets);

  StandardSVM regression;
  fakeTraining(regression, true, targets);
  // The opposite mismatch: going by the option would leave y pointing into freed memory.
  regression.setOption("regression_mode", "0");
  regression.releaseTraining();
  EXPECT_EQ(regression.y, nullptr);
  EXPECT_EQ(regression.ownedY.capacity(), 0u);
}

} // namespace
