// The machine's option table: the values each key accepts and refuses (with the range a refusal
// states), and the defaults the help shows against a fresh machine's fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/status.h"
#include "common/system_memory.h"
#include "machine/options.h"

namespace {

// One key with sample values on both sides of its limits. The range text must equal the row's own
// text character for character.
struct KeyCase {
  const char *key;
  std::vector<std::string> accepted;
  std::vector<std::string> refused;
  const char *range;
};

// Worked out at run time because the cache limit depends on the machine: with 8192 MB of memory it
// is "16385", which is too much by more than half.
const std::string kBeyondMemory = std::to_string(physicalMemoryMegabytes() * 2 + 1);

// Some entries probe the number parsing rather than the limits: 1e400 overflows a double, 1e-400
// and 1e-320 lie below its normal range, a space before or after the number is refused, and
// hexadecimal 0x1p-3 is accepted. 5000000000 is a whole number but does not fit 32 bits.
const KeyCase kKeys[] = {
    {"C",
     {"1", "0.5", "1e-3", "1e300"},
     {"0", "-1", "inf", "nan", "abc", "1x", " 1", "", "1e400"},
     "a finite number above 0"},
    {"regression_mode", {"0", "1"}, {"2", "yes", "01", " 1", "1.0", ""}, "0 or 1"},
    {"eps_regression",
     {"0", "0.7", "1e300"},
     {"-0.1", "inf", "1e-400", "1e-320"},
     "a finite number, 0 or more"},
    {"cache_size_meg",
     {"1e-9", "50", "0.5"},
     {"0", "-1", kBeyondMemory, "nan"},
     "a number of megabytes above 0 and within the machine's memory"},
    {"eps_fin", {"0", "0.01", "0x1p-3"}, {"-1", "nan", "0.01 "}, "a finite number, 0 or more"},
    {"eps_shrink", {"1e-9", "0"}, {"-1e-9", "e"}, "a finite number, 0 or more"},
    {"eps_bornes", {"1e-12", "0"}, {"-1", "1e-400"}, "a finite number, 0 or more"},
    {"n_iter_min_to_shrink",
     {"100", "0", "-5", "2147483647", "-2147483648"},
     {"5000000000", "1.5", "1e3", "x", ""},
     "a whole number"},
    {"n_max_unshrink", {"0", "3"}, {"-1", "2.0", "9999999999"}, "a whole number, 0 or more"},
    {"unshrink_mode", {"0", "1"}, {"true", "-1"}, "0 or 1"},
    {"sparse_mode", {"0", "1"}, {"2"}, "0 or 1"},
};

TEST(MachineOptions, EachKeyAcceptsAndRefusesItsValues) {
  for (const KeyCase &c : kKeys) {
    const MachineOption *option = findMachineOption(c.key);
    // Stops the test on a missing key, since the next lines dereference option.
    ASSERT_NE(option, nullptr) << c.key;
    EXPECT_STREQ(option->range, c.range) << c.key;
    for (const std::string &value : c.accepted)
      EXPECT_TRUE(optionAccepts(*option, value)) << c.key << "=" << value;
    for (const std::string &value : c.refused)
      EXPECT_FALSE(optionAccepts(*option, value)) << c.key << "=" << value;
  }
}

TEST(MachineOptions, EveryRowIsTestedAndFoundByItsKeyAlone) {
  std::set<std::string> tested;
  for (const KeyCase &c : kKeys)
    tested.insert(c.key);
  for (const MachineOption &option : machineOptions()) {
    EXPECT_TRUE(tested.count(option.key)) << option.key;
    // Comparing addresses shows that the lookup gives the table's own row and not an earlier one
    // with the same key.
    EXPECT_EQ(findMachineOption(option.key), &option);
  }
  // The loop has shown that each row's key is in the set and that no two rows share one, so equal
  // sizes mean no tested key lacks a row.
  EXPECT_EQ(tested.size(), machineOptions().size());
  for (const char *key : {"c", "C ", "", "eps", "regression_mode=1"})
    EXPECT_EQ(findMachineOption(key), nullptr) << key;
}

// The value of the row's field on the machine, as a double.
double fieldValue(const StandardSVM &machine, const OptionField &field) {
  // The variant holds member pointers of several types; the generic lambda is compiled for each of
  // them.
  return std::visit([&](auto member) { return static_cast<double>(machine.*member); }, field);
}

TEST(MachineOptions, ShownDefaultsAreAFreshMachinesAndSetOptionStoresEachRow) {
  for (const MachineOption &option : machineOptions()) {
    StandardSVM fresh;
    EXPECT_EQ(fieldValue(fresh, option.field), std::strtod(option.defaultValue, nullptr))
        << option.key;
    StandardSVM set;
    ASSERT_EQ(set.setOption(option.key, "1"), STATUS_OK) << option.key;
    EXPECT_EQ(fieldValue(set, option.field), 1) << option.key;
    // The base machine knows exactly the rows whose field is its own.
    const bool base = std::visit(
        [](auto member) {
          // A pointer to a base member converts implicitly to a derived one but not back, so a
          // field typed as a member of StandardSVM fails all three checks.
          return std::is_convertible_v<decltype(member), decltype(&SVM::eps_fin)> ||
                 std::is_convertible_v<decltype(member), decltype(&SVM::n_max_unshrink)> ||
                 std::is_convertible_v<decltype(member), decltype(&SVM::sparse_mode)>;
        },
        option.field);
    StandardSVM viaBase;
    // The qualified name calls the base version directly, even on a StandardSVM.
    EXPECT_EQ(viaBase.SVM::setOption(option.key, "1"), base ? STATUS_OK : ERR_INTERNAL)
        << option.key;
  }
}

} // namespace
