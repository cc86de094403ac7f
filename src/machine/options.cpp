// The rows of the machine's options, and setOption over them.
#include "machine/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "common/status.h"
#include "common/system_memory.h"

namespace {

// Looks up a key in one static table and, through the member pointer in its row, writes the
// converted text into a machine's field. Two separate paths use the rows: optionAccepts judges a
// text strictly against the row's limits, while setOption converts leniently and consults no
// limit. A caller that wants bad values refused must therefore call optionAccepts first. Both
// paths choose the conversion from the field's type at compile time.
constexpr const char *kFinite = "a finite number, 0 or more";

// Values are positional, in the member order of MachineOption. The numeric limits and the range
// text are independent, so change them together.
constexpr MachineOption kOptions[] = {
    {"C", &StandardSVM::C, 0, true, false, "a finite number above 0", "100",
     "box constraint: the cost of a training error, > 0"},
    {"regression_mode", &StandardSVM::regression_mode, 0, false, false, "0 or 1", "0",
     "1: regression on numeric targets instead of two classes"},
    {"eps_regression", &StandardSVM::eps_regression, 0, false, false, kFinite, "0.7",
     "regression: width of the zone without cost, >= 0"},
    {"cache_size_meg", &StandardSVM::cache_size_meg, 0, true, true,
     "a number of megabytes above 0 and within the machine's memory", "50",
     "kernel column cache in megabytes, > 0"},
    {"eps_fin", &SVM::eps_fin, 0, false, false, kFinite, "0.01",
     "stopping tolerance of the solver, >= 0"},
    {"eps_shrink", &SVM::eps_shrink, 0, false, false, kFinite, "1e-9",
     "tolerance of the shrinking test, >= 0"},
    {"eps_bornes", &SVM::eps_bornes, 0, false, false, kFinite, "1e-12",
     "tolerance for a coefficient at a bound, >= 0"},
    {"n_iter_min_to_shrink", &SVM::n_iter_min_to_shrink, INT_MIN, false, false, "a whole number",
     "100", "shrinking period in iterations, >= 1"},
    {"n_max_unshrink", &SVM::n_max_unshrink, 0, false, false, "a whole number, 0 or more", "1",
     "restores of the shrunk set before shrinking stops, >= 0"},
    {"unshrink_mode", &SVM::unshrink_mode, 0, false, false, "0 or 1", "0",
     "1: restore the full set at the optimum of the shrunk one"},
    {"sparse_mode", &SVM::sparse_mode, 0, false, false, "0 or 1", "0",
     "set from the input; kept for compatibility"},
};

// The type of the field a member pointer names, and the class that declares it.
template <class P> struct Member;
// Splits a member pointer by pattern: &StandardSVM::C gives Type double and Owner StandardSVM.
template <class T, class O> struct Member<T O::*> {
  using Type = T;
  using Owner = O;
};
template <class P> using FieldOf = typename Member<P>::Type;
template <class P> using OwnerOf = typename Member<P>::Owner;

// setOption's conversions: no validation, a text without a number gives 0.
bool convert(const std::string &value, bool *) { return value == "1"; }

// The unnamed pointer only selects the overload. "12abc" gives 12, and "3000000000" gives INT_MAX
// where long has 64 bits.
int convert(const std::string &value, int *) {
  const long n = std::strtol(value.c_str(), nullptr, 10);
  if (n > INT_MAX)
    return INT_MAX;
  if (n < INT_MIN)
    return INT_MIN;
  return static_cast<int>(n);
}

double convert(const std::string &value, double *) { return std::strtod(value.c_str(), nullptr); }

// The number that is the whole text (no blanks, nothing after it), if there is one.
bool wholeReal(const std::string &text, double &value) {
  // strtod skips leading blanks by itself, and an empty text would pass the end test below, so
  // both are refused here. The cast keeps a negative char out of isspace, where it is undefined.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char *end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno != ERANGE;
}

bool wholeInteger(const std::string &text, double &value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  char *end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  value = static_cast<double>(n);
  // The range test is on n because long may be wider than int: "2147483648" parses without ERANGE
  // there and is still refused.
  return *end == '\0' && errno != ERANGE && n >= INT_MIN && n <= INT_MAX;
}

// The value's number when it is wholly one of the field's kind (a finite real, a 32-bit integer).
bool wholeNumber(const OptionField &field, const std::string &text, double &value) {
  return std::visit(
      [&](auto member) {
        // The integer branch refuses "1.5" and "1e3", which strtol leaves partly unread. strtod
        // takes "inf" and "nan" as whole numbers, hence the finite test in the other branch.
        if constexpr (std::is_same_v<FieldOf<decltype(member)>, int>)
          return wholeInteger(text, value);
        else
          return wholeReal(text, value) && std::isfinite(value);
      },
      field);
}

bool isFlag(const OptionField &field) {
  return std::visit([](auto member) { return std::is_same_v<FieldOf<decltype(member)>, bool>; },
                    field);
}

// Stores the value into the machine's field; false for a field of StandardSVM on a machine that
// is not one.
template <class Machine>
bool store(Machine &machine, const OptionField &field, const std::string &value) {
  return std::visit(
      [&](auto member) {
        // Decided at compile time, since a StandardSVM member pointer cannot be applied to a plain
        // SVM; with Machine = SVM, the key "C" ends in the false branch.
        if constexpr (std::is_base_of_v<OwnerOf<decltype(member)>, Machine>) {
          using T = FieldOf<decltype(member)>;
          // The null pointer is never read; its type picks the convert overload for the field.
          machine.*member = convert(value, static_cast<T *>(nullptr));
          return true;
        } else {
          return false;
        }
      },
      field);
}

} // namespace

std::span<const MachineOption> machineOptions() { return kOptions; }

// A linear scan; the returned pointer refers to the static table, so it stays valid and must not
// be freed.
const MachineOption *findMachineOption(std::string_view key) {
  for (const MachineOption &option : kOptions)
    if (key == option.key)
      return &option;
  return nullptr;
}

bool optionAccepts(const MachineOption &option, const std::string &text) {
  // Flags must leave here: wholeNumber would read them as reals, and "0.5" would pass a lowest of
  // 0.
  if (isFlag(option.field))
    return text == "0" || text == "1";
  double value = 0;
  if (!wholeNumber(option.field, text, value))
    return false;
  // With lowest 0, "0" is refused for C, which is open, and accepted for eps_fin.
  if (option.lowestOpen ? !(value > option.lowest) : !(value >= option.lowest))
    return false;
  const double memory = physicalMemoryMegabytes();
  // A memory figure of 0 or less lifts the upper limit instead of refusing every size.
  return !option.withinMemory || memory <= 0 || value <= memory;
}

int SVM::setOption(const std::string &name, const std::string &value) {
  const MachineOption *option = findMachineOption(name);
  return option && store(*this, option->field, value) ? STATUS_OK : ERR_INTERNAL;
}

// The same body as in SVM, but *this is a StandardSVM here, so store also reaches the fields that
// class declares; inheriting the base version would lose C and cache_size_meg.
int StandardSVM::setOption(const std::string &name, const std::string &value) {
  const MachineOption *option = findMachineOption(name);
  return option && store(*this, option->field, value) ? STATUS_OK : ERR_INTERNAL;
}
