#include "trainer/one_vs_one.h"

#include "common/status.h"
#include "predict/vote.h"
#include "trainer/platt.h"

TrainingSet pairSet(const TrainingSet &set, int positive, int negative) {
  std::vector<int> members;
  for (int i = 0; i < set.size(); ++i) {
    const int c = static_cast<int>(set.targets[i]);
    if (c == positive || c == negative)
      members.push_back(i);
  }
  TrainingSet part = subset(set, members);
  for (double &target : part.targets)
    target = static_cast<int>(target) == positive ? 1 : -1;
  return part;
}

namespace {

// Trains one pair's machine on part (with its sigmoid when asked) into out.
Status trainPair(const MachineSetup &setup, const TrainingSet &part, const std::string &pair,
                 bool probability, OneVsOneTraining &out) {
  auto machine = std::make_unique<StandardSVM>();
  std::unique_ptr<Kernel> kernel;
  if (Status status = configureMachine(*machine, setup, part.sparse, kernel); !status.ok())
    return status;
  if (Status trained = trainOn(*machine, part, setup); !trained.ok())
    return {trained.code(), pair + " did not train"};
  if (probability) {
    Checked<Sigmoid> sigmoid = fitProbability(setup, part);
    if (!sigmoid.ok())
      return {sigmoid.status().code(), pair + ": " + sigmoid.status().cause()};
    machine->probability = *sigmoid;
  }
  out.iterations += machine->iter;
  out.model.machines.push_back(std::move(machine));
  out.kernels.push_back(std::move(kernel));
  return {};
}

} // namespace

Checked<OneVsOneTraining> trainOneVsOne(const MachineSetup &setup, const TrainingSet &set,
                                        const std::vector<std::string> &classNames,
                                        bool probability) {
  OneVsOneTraining out;
  out.model.classNames = classNames;
  for (const auto &[i, j] : classPairs(static_cast<int>(classNames.size()))) {
    out.sets.push_back(std::make_unique<TrainingSet>(pairSet(set, i, j)));
    const std::string pair = "pair " + classNames[i] + " / " + classNames[j];
    MachineSetup pairSetup = setup;
    pairSetup.classWeights = pairClassWeights(setup.classWeights, set.targets, i, j);
    if (Status status = trainPair(pairSetup, *out.sets.back(), pair, probability, out);
        !status.ok())
      return status;
  }
  return out;
}

FoldRun oneVsOneFolds(const MachineSetup &setup, const std::vector<std::string> &classNames,
                      bool probability) {
  return [setup, classNames, probability](int fold, const TrainingSet &train,
                                          const TrainingSet &test) -> Checked<FoldOutcome> {
    Checked<OneVsOneTraining> trained = trainOneVsOne(setup, train, classNames, probability);
    if (!trained.ok())
      return Status(trained.status().code(),
                    "fold " + std::to_string(fold + 1) + ": " + trained.status().cause());
    VoteResult votes;
    voteSamples(trained->model, test.dense.data(), test.size(), VoteRequest{true, probability},
                votes);
    FoldOutcome outcome;
    outcome.values.assign(votes.classes.begin(), votes.classes.end());
    outcome.pairValues = std::move(votes.values);
    outcome.probabilities = std::move(votes.probabilities);
    for (const auto &machine : trained->model.machines)
      outcome.supportVectors += machine->n_sv;
    return outcome;
  };
}

Checked<CrossValidationResult> crossValidateClasses(const MachineSetup &setup,
                                                    const TrainingSet &set,
                                                    const std::vector<std::string> &classNames,
                                                    const FoldPlan &plan, bool probability) {
  return crossValidate(set, Task::classes, static_cast<int>(classNames.size()), plan,
                       oneVsOneFolds(setup, classNames, probability));
}
