// The training command's flags that configure the machine: --kernel, one flag per kernel flag of
// the registry (kernels/registry.h) and --option, whose keys are the machine's option table
// (machine/options.h). They are declared on the parser and listed in the help from those tables.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "trainer/session.h"

// Declares the flags on the parser; their values land in setup.
void addMachineFlags(CLI::App &app, MachineSetup &setup);

// The help's rows of those flags, in the column of the other options' rows.
std::string machineFlagsHelp();

// The help's list of --option keys, with its heading.
std::string optionKeysHelp();
