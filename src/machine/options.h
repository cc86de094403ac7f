// The machine's options, one row per key: the field it sets, the values the training command
// accepts for it and its line of help. setOption, the training command's checks of --option and
// its help text all read this table, so a new option is one row here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "machine/machine.h"

// The field a key sets. Its type says how a value is converted: a flag is true only for the text
// "1", an integer goes through strtol (clamped to 32 bits), a real through strtod. A field of
// StandardSVM is one that SVM::setOption does not know.
using OptionField = std::variant<bool SVM::*, int SVM::*, double SVM::*, bool StandardSVM::*,
                                 double StandardSVM::*>;

struct MachineOption {
  const char *key;
  OptionField field;
  // The values the training command accepts (flags: 0 or 1). An integer or real lies at or above
  // lowest, or strictly above it when lowestOpen, and within the machine's memory in megabytes
  // when withinMemory. Integer keys that the solver refuses with a status of its own accept any
  // 32-bit value here.
  double lowest;
  bool lowestOpen;
  bool withinMemory;
  const char *range;        // the accepted values, as a refusal states them
  const char *defaultValue; // as the help shows it
  const char *help;
};

// Every row, in the order the help lists them.
std::span<const MachineOption> machineOptions();

// The row of a key (matched exactly), or nullptr.
const MachineOption *findMachineOption(std::string_view key);

// Whether the text is wholly a value of the option's kind within its range (no blank before it,
// nothing after it, a number that neither overflows nor underflows).
bool optionAccepts(const MachineOption &option, const std::string &text);
