// Support-vector extraction, the last step of a successful train: turns the solver's alphas into
// the model arrays. Callers have solved the problem and computed the bias first.
#pragma once

class StandardSVM;

// n_sv, n_sv_at_bound, svIndex and svCoef from alpha: every variable with alpha > eps_bornes, in
// increasing order, at bound when alpha > its upperBound − eps_bornes. Coefficients are alpha·y in
// classification; −alpha below nExamples and +alpha from nExamples on in regression.
void extractSupportVectors(StandardSVM &svm);
