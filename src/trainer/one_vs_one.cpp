#include "trainer/one_vs_one.h"

#include "common/status.h"
#include "predict/vote.h"
#include "trainer/platt.h"

TrainingSet pairSet(const TrainingSet &set, int positive, int negative) {
  TrainingSet part;
  part.sparse = set.sparse;
  part.dim = set.dim;
  for (int i = 0; i < set.size(); ++i) {
    const int c = static_cast<int>(set.targets[i]);
    if (c != positive && c != negative)
      continue;
    if (set.sparse)
      part.sparseRows.push_back(set.sparseRows[i]);
    else
      part.dense.push_back(set.dense[i]);
    part.targets.push_back(c == positive ? 1 : -1);
  }
  return part;
}

int trainOneVsOne(const MachineSetup &setup, const TrainingSet &set,
                  const std::vector<std::string> &classNames, bool probability,
                  OneVsOneTraining &out, std::string &error) {
  out = OneVsOneTraining{};
  out.model.classNames = classNames;
  for (const auto &[i, j] : classPairs(static_cast<int>(classNames.size()))) {
    const std::string pair = "pair " + classNames[i] + " / " + classNames[j];
    out.sets.push_back(std::make_unique<TrainingSet>(pairSet(set, i, j)));
    const TrainingSet &part = *out.sets.back();
    auto machine = std::make_unique<StandardSVM>();
    std::unique_ptr<Kernel> kernel;
    if (int status = configureMachine(*machine, setup, set.sparse, kernel, error))
      return status;
    if (int status = trainOn(*machine, part, setup.maxIterMillions)) {
      error = pair + " did not train";
      return status;
    }
    if (probability) {
      Sigmoid sigmoid;
      if (int status = fitProbability(setup, part, sigmoid, error)) {
        error = pair + ": " + error;
        return status;
      }
      machine->probability = sigmoid;
    }
    out.iterations += machine->iter;
    out.model.machines.push_back(std::move(machine));
    out.kernels.push_back(std::move(kernel));
  }
  return STATUS_OK;
}

namespace {

// The dense examples of set in fold (inFold) or in the other folds; targets stay class indices.
TrainingSet foldExamples(const TrainingSet &set, const std::vector<int> &fold, int which,
                         bool inFold) {
  TrainingSet part;
  part.dim = set.dim;
  for (int i = 0; i < set.size(); ++i)
    if ((fold[i] == which) == inFold) {
      part.dense.push_back(set.dense[i]);
      part.targets.push_back(set.targets[i]);
    }
  return part;
}

} // namespace

bool ClassesCrossValidation::oneClassPredicted() const {
  for (const ClassTally &tally : classes)
    if (total > 0 && tally.predicted == total)
      return true;
  return false;
}

namespace {

double balancedAccuracy(const std::vector<ClassTally> &classes) {
  double sum = 0;
  int present = 0;
  for (const ClassTally &tally : classes)
    if (tally.total > 0) {
      sum += static_cast<double>(tally.correct) / tally.total;
      ++present;
    }
  return present > 0 ? sum / present : 0;
}

} // namespace

int crossValidateClasses(const MachineSetup &setup, const TrainingSet &set,
                         const std::vector<std::string> &classNames, int folds,
                         ClassesCrossValidation &result, std::string &error) {
  result = ClassesCrossValidation{};
  result.folds = folds;
  result.classes.resize(classNames.size());
  if (folds < 2 || folds > set.size()) {
    error = "cross-validation needs between 2 and " + std::to_string(set.size()) + " folds";
    return ERR_BASE_PARAMETER;
  }
  const std::vector<int> fold = stratifiedFolds(set.targets, folds);
  for (int k = 0; k < folds; ++k) {
    const TrainingSet train = foldExamples(set, fold, k, false);
    const TrainingSet test = foldExamples(set, fold, k, true);
    OneVsOneTraining trained;
    if (int status = trainOneVsOne(setup, train, classNames, false, trained, error)) {
      error = "fold " + std::to_string(k + 1) + ": " + error;
      return status;
    }
    VoteResult votes;
    voteSamples(trained.model, test.dense.data(), test.size(), VoteRequest{}, votes);
    for (int i = 0; i < test.size(); ++i) {
      const int truth = static_cast<int>(test.targets[i]);
      ClassTally &tally = result.classes[static_cast<std::size_t>(truth)];
      ++tally.total;
      ++result.classes[static_cast<std::size_t>(votes.classes[i])].predicted;
      if (votes.classes[i] == truth) {
        ++tally.correct;
        ++result.correct;
      }
    }
    result.total += test.size();
  }
  result.balancedAccuracy = balancedAccuracy(result.classes);
  return STATUS_OK;
}
