/*
 * Trains a binary machine for every pair of classes and turns the machines' votes into fold
 * outcomes for cross-validation. The training set is first split into one ±1 set per pair, then a
 * team of threads trains the pairs, and the results are gathered in pair order once the team is
 * done. The cross-validation entry point wraps this same training, followed by voting on the test
 * part, as a fold run. Machines borrow their sets and kernels, so these must live as long as the
 * model is used.
 */
#include "trainer/one_vs_one.h"

#include <algorithm>
#include <atomic>

#include "common/status.h"
#include "predict/vote.h"
#include "trainer/platt.h"

// With targets 0, 2, 1, 2 and the pair (0, 2), samples 0, 1 and 3 are kept, in that order, and
// their targets become 1, -1, -1.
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

// One pair's machine and the kernel it borrows, or why it did not train.
struct PairTraining {
  Status status;
  std::unique_ptr<StandardSVM> machine;
  std::unique_ptr<Kernel> kernel;
};

// Trains one pair's machine on part (with its sigmoid when asked); a failure's cause names pair.
PairTraining trainPair(const MachineSetup &setup, const TrainingSet &part, const std::string &pair,
                       bool probability) {
  PairTraining out;
  out.machine = std::make_unique<StandardSVM>();
  if (Status status = configureMachine(*out.machine, setup, part.sparse, out.kernel); !status.ok())
    return {status, nullptr, nullptr};
  if (Status trained = trainOn(*out.machine, part, setup); !trained.ok())
    return {{trained.code(), pair + " did not train"}, nullptr, nullptr};
  if (probability) {
    Checked<Sigmoid> sigmoid = fitProbability(setup, part);
    if (!sigmoid.ok())
      return {{sigmoid.status().code(), pair + ": " + sigmoid.status().cause()}, nullptr, nullptr};
    out.machine->probability = *sigmoid;
  }
  return out;
}

// The order the team takes the pairs in: the largest sets first, so that a long pair does not
// start last and leave the other threads idle; ties in pair order. Results never depend on it.
std::vector<int> largestFirst(const std::vector<std::unique_ptr<TrainingSet>> &sets) {
  std::vector<int> order(sets.size());
  for (std::size_t p = 0; p < order.size(); ++p)
    order[p] = static_cast<int>(p);
  // Sizes 10, 30, 30 give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return sets[static_cast<std::size_t>(a)]->size() > sets[static_cast<std::size_t>(b)]->size();
  });
  return order;
}

} // namespace

Checked<OneVsOneTraining> trainOneVsOne(const MachineSetup &setup, const TrainingSet &set,
                                        const std::vector<std::string> &classNames,
                                        bool probability, int threads) {
  OneVsOneTraining out;
  out.model.classNames = classNames;
  const auto pairs = classPairs(static_cast<int>(classNames.size()));
  // Each set sits behind its own pointer, so its address holds while the vector grows or the
  // result is moved, and the machines' borrowed vectors stay valid.
  for (const auto &[i, j] : pairs)
    out.sets.push_back(std::make_unique<TrainingSet>(pairSet(set, i, j)));
  // Sized before the team starts: each job writes only its own slot, so the slots need no lock.
  std::vector<PairTraining> trained(pairs.size());
  // Pairs after one known to fail need not train: only the first failure is reported.
  std::atomic<int> firstFailure{static_cast<int>(pairs.size())};
  const std::vector<int> order = largestFirst(out.sets);
  runJobs(static_cast<int>(pairs.size()), threads, [&](int job) {
    const int p = order[static_cast<std::size_t>(job)];
    // Pairs before the known failure still train, since one of them may fail too and would then be
    // the one to report. If pair 4 fails, pair 5 may be skipped but pair 2 may not.
    if (p > firstFailure)
      return;
    const auto [i, j] = pairs[static_cast<std::size_t>(p)];
    const std::string pair = "pair " + classNames[i] + " / " + classNames[j];
    PairTraining &mine = trained[static_cast<std::size_t>(p)];
    MachineSetup pairSetup = setup;
    // The weights are worked out from the whole set's class indices, as the pair's own set holds
    // only ±1.
    pairSetup.classWeights = pairClassWeights(setup.classWeights, set.targets, i, j);
    mine = trainPair(pairSetup, *out.sets[static_cast<std::size_t>(p)], pair, probability);
    if (!mine.status.ok()) {
      // Lowers firstFailure to p unless a smaller index is already there. A failed exchange
      // reloads known, so the loop ends once another thread has stored an earlier pair.
      int known = firstFailure;
      while (p < known && !firstFailure.compare_exchange_weak(known, p)) {
      }
    }
  });
  // A skipped pair has no machine, but it lies after a failed one, so this loop returns before
  // reaching it.
  for (PairTraining &pair : trained) {
    if (!pair.status.ok())
      return pair.status;
    out.iterations += pair.machine->iter;
    out.model.machines.push_back(std::move(pair.machine));
    out.kernels.push_back(std::move(pair.kernel));
  }
  return out;
}

FoldOutcome judgeClasses(const ClassModel &model, const TrainingSet &test, bool probability) {
  VoteResult votes;
  voteSamples(model, test.dense.data(), test.size(), VoteRequest{true, probability}, votes);
  FoldOutcome outcome;
  outcome.values.assign(votes.classes.begin(), votes.classes.end());
  outcome.pairValues = std::move(votes.values);
  outcome.probabilities = std::move(votes.probabilities);
  // A sample that supports several pairs' machines counts once for each.
  for (const auto &machine : model.machines)
    outcome.supportVectors += machine->n_sv;
  return outcome;
}

FoldRun oneVsOneFolds(const MachineSetup &setup, const std::vector<std::string> &classNames,
                      bool probability, int threads) {
  // Captures copies, because the returned function may run after the caller's arguments are gone.
  return [setup, classNames, probability, threads](
             int fold, const TrainingSet &train, const TrainingSet &test) -> Checked<FoldOutcome> {
    Checked<OneVsOneTraining> trained =
        trainOneVsOne(setup, train, classNames, probability, threads);
    if (!trained.ok())
      return Status(trained.status().code(),
                    "fold " + std::to_string(fold + 1) + ": " + trained.status().cause());
    return judgeClasses(trained->model, test, probability);
  };
}

// 8 threads over 3 folds give 2 each; 2 threads over 5 folds give 0, raised to 1. The inner max
// keeps a fold count of zero from dividing, which matters because crossValidateClasses calls this
// before crossValidate sees the plan.
int threadsPerFold(int threads, int folds) { return std::max(1, threads / std::max(1, folds)); }

Checked<CrossValidationResult> crossValidateClasses(const MachineSetup &setup,
                                                    const TrainingSet &set,
                                                    const std::vector<std::string> &classNames,
                                                    const FoldPlan &plan, bool probability) {
  return crossValidate(
      set, Task::classes, static_cast<int>(classNames.size()), plan,
      oneVsOneFolds(setup, classNames, probability, threadsPerFold(plan.threads, plan.folds)));
}
