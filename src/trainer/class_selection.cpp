/*
 * Scores each gene of a one-vs-one model by its squared weights summed over the class pairs, and
 * uses that score to order a weights file, eliminate genes, rank a chosen set and cross-validate
 * the selection. A score comes from training on a set, taking the weight vector of each pair's
 * machine and adding the squares per gene. A model trained on a narrowed set numbers its genes by
 * position in that set, so positions are mapped back before genes are returned. Failures of
 * training travel up as a status, with the fold added in cross-validation.
 */
#include "trainer/class_selection.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/output_file.h"
#include "common/posix_file.h"
#include "common/status.h"
#include "model/weights.h"
#include "trainer/one_vs_one.h"

std::vector<std::vector<double>> pairWeights(const ClassModel &model) {
  std::vector<std::vector<double>> weights;
  for (const auto &machine : model.machines)
    weights.push_back(modelWeights(*machine));
  return weights;
}

// Squaring keeps weights of opposite sign from cancelling: pairs {1, -2} and {3, 0} give {10, 4}.
// The first pair sets the number of genes, so the other vectors must be at least as long; no pairs
// give an empty result.
std::vector<double> squaredWeightSums(const std::vector<std::vector<double>> &weights) {
  std::vector<double> sums(weights.empty() ? 0 : weights.front().size(), 0.0);
  for (const std::vector<double> &pair : weights)
    for (std::size_t g = 0; g < sums.size(); ++g)
      sums[g] += pair[g] * pair[g];
  return sums;
}

namespace {

// Reads errno, so it must be called right after the failed operation, before another call can
// change it.
Status cannotWriteWeights(int status, const std::string &path) {
  return Status(status, "cannot write weights file " + path + ": " + errorText(errno));
}

// The header line: "gene", then each pair as the result file names it.
std::string pairsHeader(const std::vector<std::string> &classNames) {
  std::string line = "gene";
  // These columns match the weights only while classPairs lists the pairs in the order of the
  // model's machines.
  for (const auto &[i, j] : classPairs(static_cast<int>(classNames.size())))
    line += "\t" + classNames[i] + " vs " + classNames[j];
  return line + "\n";
}

// The squared weight sums of a one-vs-one model of setup trained on the subset.
Checked<std::vector<double>> classScores(const MachineSetup &setup, const TrainingSet &subset,
                                         const std::vector<std::string> &classNames, int threads) {
  // The false leaves out the probability fit, since the scores need only the weights.
  Checked<OneVsOneTraining> trained = trainOneVsOne(setup, subset, classNames, false, threads);
  if (!trained.ok())
    return trained.status();
  return squaredWeightSums(pairWeights(trained->model));
}

// The genes of the model (genes[k] for its dimension k), largest squared weight sum first.
std::vector<int> inRankOrder(const std::vector<int> &genes, const ClassModel &model) {
  std::vector<int> ranked;
  // With genes {4, 9, 12} and sums {1, 10, 4}, the positions come as 1, 2, 0 and the result is {9,
  // 12, 4}.
  for (int k : rankByWeight(squaredWeightSums(pairWeights(model))))
    ranked.push_back(genes[static_cast<std::size_t>(k)]);
  return ranked;
}

// Folds count from 0 in the code and from 1 in the message; the status code is passed on
// unchanged.
Status inFold(int fold, const Status &status) {
  return {status.code(), "fold " + std::to_string(fold + 1) + ": " + status.cause()};
}

// Selects keep genes on train, trains one-vs-one on them and votes on test's kept genes.
Checked<FoldOutcome> selectAndVote(const MachineSetup &setup,
                                   const std::vector<std::string> &classNames, int keep,
                                   bool probability, int threads, int fold,
                                   const TrainingSet &train, const TrainingSet &test) {
  // Only the training part is used to select, so the held-out samples have no influence on which
  // genes are kept.
  Checked<Selection> selection = selectClassGenes(setup, train, classNames, keep, threads);
  if (!selection.ok())
    return inFold(fold, selection.status());
  const GeneSubset trainPart(train, selection->genes);
  // Both parts are narrowed by the same list in the same order, so a dimension means the same gene
  // in the model and in the test samples.
  const GeneSubset testPart(test, selection->genes);
  Checked<OneVsOneTraining> trained =
      trainOneVsOne(setup, trainPart.set(), classNames, probability, threads);
  if (!trained.ok())
    return inFold(fold, trained.status());
  FoldOutcome outcome = judgeClasses(trained->model, testPart.set(), probability);
  outcome.genes = inRankOrder(selection->genes, trained->model);
  return outcome;
}

} // namespace

Status writeClassWeights(const std::string &path, const std::vector<std::string> &genes,
                         const std::vector<std::string> &classNames,
                         const std::vector<std::vector<double>> &weights) {
  OutputFile file;
  if (!file.open(path, 0666))
    return cannotWriteWeights(ERR_OPEN_OUTPUT, path);
  file.write(pairsHeader(classNames));
  char number[40];
  // Each k indexes both the names and every pair's vector, so genes must be in the weights' column
  // order.
  for (int k : rankByWeight(squaredWeightSums(weights))) {
    file.write(genes[static_cast<std::size_t>(k)]);
    for (const std::vector<double> &pair : weights) {
      // Seventeen significant digits let a double be read back exactly; the longest such text has
      // 24 characters, which fits with the tab and the terminator.
      std::snprintf(number, sizeof number, "\t%.17g", pair[static_cast<std::size_t>(k)]);
      file.write(std::string_view(number));
    }
    file.write("\n");
  }
  if (!file.commit())
    return cannotWriteWeights(ERR_FILE_WRITE, path);
  return {};
}

Checked<Selection> selectClassGenes(const MachineSetup &setup, const TrainingSet &set,
                                    const std::vector<std::string> &classNames, int keep,
                                    int threads) {
  if (Status status = selectable(setup, set, keep); !status.ok())
    return status;
  // The callback trains a new model each round, so its scores follow the dimensions of the subset
  // it is handed, not those of the full set.
  return eliminateGenes(set, keep, [&](const TrainingSet &subset) {
    return classScores(setup, subset, classNames, threads);
  });
}

Checked<std::vector<int>> rankClassGenes(const MachineSetup &setup, const TrainingSet &set,
                                         const std::vector<std::string> &classNames,
                                         const std::vector<int> &genes, int threads) {
  const GeneSubset subset(set, genes);
  Checked<OneVsOneTraining> trained =
      trainOneVsOne(setup, subset.set(), classNames, false, threads);
  if (!trained.ok())
    return trained.status();
  return inRankOrder(genes, trained->model);
}

Checked<CrossValidationResult>
crossValidateClassSelection(const MachineSetup &setup, const TrainingSet &set,
                            const std::vector<std::string> &classNames, int keep,
                            const FoldPlan &plan, bool probability) {
  // A setup refused here is reported without a fold; selectClassGenes repeats the check on each
  // training part, where a failure names its fold.
  if (Status status = selectable(setup, set, keep); !status.ok())
    return status;
  const int threads = threadsPerFold(plan.threads, plan.folds);
  return crossValidate(set, Task::classes, static_cast<int>(classNames.size()), plan,
                       [&](int fold, const TrainingSet &train, const TrainingSet &test) {
                         return selectAndVote(setup, classNames, keep, probability, threads, fold,
                                              train, test);
                       });
}
