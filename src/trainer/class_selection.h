// Gene weights and gene selection with three or more classes. The one-vs-one dot model has a
// weight vector per pair; a gene's score is the sum over the pairs of its squared weights (the
// multi-class form of recursive feature elimination of Guyon et al., 2002), and the elimination
// goes as for two classes (trainer/selection.h): the same schedule, the same ties, the same dense
// sets. Every training here runs its pairs on up to `threads` threads, with the same result for
// every count.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"
#include "model/one_vs_one.h"
#include "trainer/cross_validation.h"
#include "trainer/selection.h"
#include "trainer/session.h"

// The weight vector of each pair's machine, in pair order (model/weights.h per machine).
std::vector<std::vector<double>> pairWeights(const ClassModel &model);

// Per gene, the sum of its squared weights over the pairs, added in pair order.
std::vector<double> squaredWeightSums(const std::vector<std::vector<double>> &weights);

// Writes a header line "gene<TAB>A vs B<TAB>…" (the pairs of classNames in model order), then a
// line per gene, "gene<TAB>weight…" with one weight per pair, each with 17 significant digits;
// genes by their squaredWeightSums, largest first, ties in gene order. Failures as writeWeights.
Status writeClassWeights(const std::string &path, const std::vector<std::string> &genes,
                         const std::vector<std::string> &classNames,
                         const std::vector<std::vector<double>> &weights);

// Eliminates genes of the dense set (targets: class indexes) until keep remain, each round ranked
// by the squared weight sums of a one-vs-one model of setup. ERR_BASE_PARAMETER unless the kernel
// is dot and the set dense; else the first failing training's status (naming the pair).
Checked<Selection> selectClassGenes(const MachineSetup &setup, const TrainingSet &set,
                                    const std::vector<std::string> &classNames, int keep,
                                    int threads);

// The genes (of the dense set) ranked by the squared weight sums of the one-vs-one model trained
// on them alone, largest first, ties in the order given: the order of a selection's model.
Checked<std::vector<int>> rankClassGenes(const MachineSetup &setup, const TrainingSet &set,
                                         const std::vector<std::string> &classNames,
                                         const std::vector<int> &genes, int threads);

// Cross-validation of selecting keep genes and training one-vs-one on them (plan.folds folds,
// dealt as crossValidateClasses deals them): each training fold selects anew. Each fold's genes
// are kept in the result in the rank order of its model; with probability, each fold's pairs fit
// their sigmoids on its training part's kept genes. A failure's cause names the fold.
Checked<CrossValidationResult>
crossValidateClassSelection(const MachineSetup &setup, const TrainingSet &set,
                            const std::vector<std::string> &classNames, int keep,
                            const FoldPlan &plan, bool probability = false);
