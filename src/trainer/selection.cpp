/*
 * Reduces an expression matrix to its most useful genes by recursive elimination: train a linear
 * machine, drop the genes with the smallest absolute weights, and repeat on the rest until keep
 * remain. eliminateGenes runs the rounds with scores from a callback, genesAfterRound sets their
 * pace, and GeneSubset supplies the reduced set for each. Cross-validation repeats the whole
 * selection on the training part of each fold. Gene numbers are columns of the full set, while
 * weights are numbered by position in a subset, so results are mapped back through the gene list.
 */
#include "trainer/selection.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <string>

#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "model/weights.h"
#include "trainer/platt.h"

namespace {

// The weights of the setup's machine trained on the subset.
Checked<std::vector<double>> subsetWeights(const MachineSetup &setup, const TrainingSet &subset) {
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(machine, setup, false, kernel); !status.ok())
    return status;
  if (Status trained = trainOn(machine, subset, setup); !trained.ok())
    return trained;
  return modelWeights(machine);
}

// The genes of the machine's weights (genes[k] for weight k), largest |weight| first.
std::vector<int> inRankOrder(const std::vector<int> &genes, const StandardSVM &machine) {
  std::vector<int> ranked;
  // With genes 4, 9, 17 and weights 0.1, -3, 2 the positions rank as 1, 2, 0, giving genes 9, 17,
  // 4.
  for (int k : rankByWeight(modelWeights(machine)))
    ranked.push_back(genes[static_cast<std::size_t>(k)]);
  return ranked;
}

// Selects keep genes on train, then trains on them and decides test on them; with probability,
// also fits the sigmoid on train's kept genes and gives test's probabilities of +1 and -1.
Checked<FoldOutcome> selectAndDecide(const MachineSetup &setup, int keep, bool probability,
                                     int fold, const TrainingSet &train, const TrainingSet &test) {
  // Only the training part takes part in the choice; letting the test samples influence it would
  // make the fold's figures too good.
  Checked<Selection> selection = selectGenes(setup, train, keep);
  if (!selection.ok())
    return selection.status();
  const GeneSubset trainPart(train, selection->genes);
  // The test part uses the same gene list, so its columns line up with the weights learned from
  // trainPart.
  const GeneSubset testPart(test, selection->genes);
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(machine, setup, false, kernel); !status.ok())
    return status;
  if (Status trained = trainOn(machine, trainPart.set(), setup); !trained.ok())
    return trained;
  FoldOutcome outcome;
  outcome.supportVectors = machine.n_sv;
  for (const double *x : testPart.set().dense)
    outcome.values.push_back(machine.decision(x));
  // The selection's genes are in ascending order, so their ranks are taken from the machine just
  // trained on them.
  outcome.genes = inRankOrder(selection->genes, machine);
  if (probability) {
    // The fold's decision values are an input here, so they have to be complete first.
    Checked<std::vector<double>> p = foldProbabilities(setup, trainPart.set(), fold, outcome.values);
    if (!p.ok())
      return p.status();
    outcome.probabilities = std::move(p.value());
  }
  return outcome;
}

} // namespace

std::vector<int> rankByWeight(const std::vector<double> &weights) {
  std::vector<double> size(weights.size());
  // NaN becomes -1, below any real size, so it ranks last; left in, it would break the ordering
  // the sort requires. Weights 0.5, NaN, -2, 0 give the order 2, 0, 3, 1.
  for (std::size_t k = 0; k < weights.size(); ++k)
    size[k] = std::isnan(weights[k]) ? -1 : std::fabs(weights[k]);
  std::vector<int> order(weights.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so equal sizes keep the lower index first and the result is the same on every library.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[a] > size[b]; });
  return order;
}

namespace {

Status cannotWriteWeights(int status, const std::string &path) {
  return Status(status, "cannot write weights file " + path + ": " + errorText(errno));
}

} // namespace

Status writeWeights(const std::string &path, const std::vector<std::string> &genes,
                    const std::vector<double> &weights) {
  OutputFile file;
  if (!file.open(path, 0666))
    return cannotWriteWeights(ERR_OPEN_OUTPUT, path);
  char number[40];
  for (int k : rankByWeight(weights)) {
    // 17 significant digits are enough to read back the same double.
    std::snprintf(number, sizeof number, "\t%.17g\n", weights[k]);
    file.write(genes[k]);
    file.write(std::string_view(number));
  }
  if (!file.commit())
    return cannotWriteWeights(ERR_FILE_WRITE, path);
  return {};
}

Status selectable(const MachineSetup &setup, const TrainingSet &set, int keep) {
  // The dot kernel gives one weight per gene, and GeneSubset copies dense rows, which rules out
  // sparse sets.
  if (setup.kernel.name == "dot" && !set.sparse && keep >= 1)
    return {};
  return {ERR_BASE_PARAMETER,
          "gene selection needs the dot kernel, an expression matrix and at least one gene"};
}

int genesAfterRound(int remaining, int keep) {
  if (remaining <= keep)
    return remaining;
  // Halves while far from the goal, then drops one gene at a time: with keep 10, 100 goes to 50,
  // 25, 13, 12, 11, 10. Halving applies only above 2 * keep, so it cannot pass below keep.
  return remaining > 2 * keep ? remaining - remaining / 2 : remaining - 1;
}

GeneSubset::GeneSubset(const TrainingSet &set, const std::vector<int> &genes) {
  const std::size_t dim = genes.size();
  // Sized in full before pointers are taken, since growing it later would leave the rows in set_
  // dangling. With 3 genes, sample 2 starts at element 6.
  values_.resize(dim * set.dense.size());
  for (std::size_t i = 0; i < set.dense.size(); ++i)
    for (std::size_t j = 0; j < dim; ++j)
      values_[i * dim + j] = set.dense[i][genes[j]];
  set_.dim = static_cast<int>(dim);
  set_.targets = set.targets;
  for (std::size_t i = 0; i < set.dense.size(); ++i)
    set_.dense.push_back(values_.data() + i * dim);
}

Checked<Selection> eliminateGenes(const TrainingSet &set, int keep, const GeneScores &scoresOf) {
  Selection selection;
  selection.genes.resize(set.dim);
  std::iota(selection.genes.begin(), selection.genes.end(), 0);
  // A set that already has keep genes or fewer goes through no round and keeps them all.
  while (static_cast<int>(selection.genes.size()) > keep) {
    const GeneSubset subset(set, selection.genes);
    Checked<std::vector<double>> w = scoresOf(subset.set());
    if (!w.ok())
      return w.status();
    const std::vector<int> order = rankByWeight(*w);
    std::vector<int> kept;
    for (int r = 0; r < genesAfterRound(static_cast<int>(w->size()), keep); ++r)
      kept.push_back(selection.genes[order[r]]);
    // Back to column order, so ties in the next round again favour the lower gene number; the
    // result is therefore not in rank order.
    std::sort(kept.begin(), kept.end());
    selection.genes = std::move(kept);
    ++selection.rounds;
  }
  return selection;
}

Checked<Selection> selectGenes(const MachineSetup &setup, const TrainingSet &set, int keep) {
  if (Status status = selectable(setup, set, keep); !status.ok())
    return status;
  return eliminateGenes(set, keep,
                        [&](const TrainingSet &subset) { return subsetWeights(setup, subset); });
}

Checked<CrossValidationResult> crossValidateSelection(const MachineSetup &setup,
                                                      const TrainingSet &set, bool regression,
                                                      int keep, const FoldPlan &plan,
                                                      bool probability) {
  if (Status status = selectable(setup, set, keep); !status.ok())
    return status;
  // Selection happens inside the callback, once per fold, so the folds may keep different genes.
  return crossValidate(set, regression ? Task::regression : Task::twoClasses, 2, plan,
                       [&](int fold, const TrainingSet &train, const TrainingSet &test) {
                         return selectAndDecide(setup, keep, probability, fold, train, test);
                       });
}

Checked<std::vector<int>> rankGenes(const MachineSetup &setup, const TrainingSet &set,
                                    const std::vector<int> &genes) {
  const GeneSubset subset(set, genes);
  StandardSVM machine;
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(machine, setup, false, kernel); !status.ok())
    return status;
  if (Status trained = trainOn(machine, subset.set(), setup); !trained.ok())
    return trained;
  // Ranks come from a machine trained on just these genes, and are returned as gene numbers of the
  // full set.
  return inRankOrder(genes, machine);
}
