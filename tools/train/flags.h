// The training command's flags that configure the machine: --kernel, one flag per kernel flag of
// the registry (kernels/registry.h) and --option, whose keys are the machine's option table
// (machine/options.h). They are declared on the parser and listed in the help from those tables.
// Also the command's whole-number flags, whose refusals read as people write numbers.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "trainer/session.h"

// Declares the flags on the parser; their values land in setup.
void addMachineFlags(CLI::App &app, MachineSetup &setup);

// The help's rows of those flags, in the column of the other options' rows.
std::string machineFlagsHelp();

// The help's list of --option keys, with its heading.
std::string optionKeysHelp();

// Declares FLAG N, a whole number from low up (to high, when given), landing in target. Anything
// else ends the parse with "FLAG needs a whole number from LOW up, not 'TEXT'" (or "from LOW to
// HIGH").
void addWholeNumber(CLI::App &app, const std::string &flag, int &target, int low,
                    std::optional<int> high, const std::string &help);
