// Small decision rules of the solver, shared by train (argument checks) and solve, and testable on
// their own. Callers keep the solver's limits: n_iter_min_to_shrink >= 1 and a budget of 1 … 2147
// million iterations (iter and the budget are int32).
#pragma once

// True when the iteration settings can run: the shrink period divides iter, and the budget in
// iterations must fit an int32.
inline bool iterationSettingsValid(int nIterMinToShrink, int maxIterMillions) {
  return nIterMinToShrink >= 1 && maxIterMillions >= 1 && maxIterMillions <= 2147;
}

// Whether solve installs the candidate list of the latest shrink pass after iteration iter: only
// every `period` iterations, and only when it leaves out more than a tenth of the active variables
// and keeps more than 100.
inline bool switchesToShrunk(int iter, int period, int leftOut, int nActive) {
  return iter % period == 0 && leftOut > nActive / 10 && nActive - leftOut > 100;
}
