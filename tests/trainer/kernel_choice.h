// A kernel choice made in one expression, for the tests' tables of settings.
#pragma once

#include "trainer/session.h"

inline KernelChoice kernelWith(const char *name, void (*set)(KernelChoice &)) {
  KernelChoice choice;
  choice.name = name;
  if (set)
    set(choice);
  return choice;
}
