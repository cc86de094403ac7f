/*
 * Judges models on examples held out of their training. The deal of folds, one number per example,
 * is the key shared by all later steps: the training and test parts are cut by it, and the
 * outcomes find their way back to the examples through it. crossValidateEach deals once, runs all
 * folds on the workers, then summarizes each setting; crossValidate is the same path for one run,
 * behind a check of the fold count. Jobs write only to their own outcome slot, and the adding up
 * starts after they have finished.
 */
#include "trainer/cross_validation.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "common/status.h"
#include "common/workers.h"
#include "predict/predict.h"
#include "results/metrics.h"
#include "trainer/random.h"

namespace {

// Fisher-Yates from the back: with 4 items, the last is swapped with one of places 0 to 3, then
// the third with one of 0 to 2, and so on. The state is advanced in place, so the next group
// shuffled continues the same random sequence. Lists of 0 or 1 items draw nothing.
void shuffle(std::vector<int> &items, std::uint64_t &state) {
  for (std::size_t k = items.size(); k > 1; --k)
    std::swap(items[k - 1], items[nextRandom(state) % k]);
}

// The examples of each group, groups in dealing order, examples in set order.
std::vector<std::vector<int>> dealingGroups(std::span<const double> targets, FoldOrder order) {
  std::vector<std::vector<int>> groups;
  std::vector<double> seen; // firstSeen: the target of each group
  for (int i = 0; i < static_cast<int>(targets.size()); ++i) {
    // For FoldOrder::inOrder neither branch below applies, so every example stays in group 0.
    std::size_t g = 0;
    if (order == FoldOrder::positiveFirst) {
      g = targets[i] > 0 ? 0 : 1;
    } else if (order == FoldOrder::firstSeen) {
      // The position found is the group number; a target not met before gives seen.size(), which
      // is the next free number. Targets 3, 1, 3 give groups 0, 1, 0. Targets are compared
      // exactly.
      g = static_cast<std::size_t>(std::find(seen.begin(), seen.end(), targets[i]) - seen.begin());
      if (g == seen.size())
        seen.push_back(targets[i]);
    }
    // The groups can grow by more than one: if the first example is negative under positiveFirst,
    // g is 1 and group 0 is created empty. An empty group deals nothing.
    if (groups.size() <= g)
      groups.resize(g + 1);
    groups[g].push_back(i);
  }
  return groups;
}

// The class index a two-class decision value gives: +1 and -1 as kPositive and kNegative, a
// decision of exactly 0 as no class.
int decidedClass(double value) {
  const int label = labelOf(value);
  return label > 0 ? kPositive : label < 0 ? kNegative : -1;
}

// The variance divides by the number of examples, as the mean squared error does, so their ratio
// is that of the two sums of squares. Targets 1 and 3 have variance 1; squared errors adding up to
// 1 give a mean of 0.5 and an R squared of 0.5. With a variance of 0 the ratio has no meaning and
// R squared is set to 0.
void finishRegression(const TrainingSet &set, double squaredErrors, CrossValidationResult &result) {
  double mean = 0, variance = 0;
  for (double t : set.targets)
    mean += t / set.size();
  for (double t : set.targets)
    variance += (t - mean) * (t - mean) / set.size();
  result.meanSquaredError = result.total > 0 ? squaredErrors / result.total : 0;
  result.rSquared = variance > 0 ? 1 - result.meanSquaredError / variance : 0;
}

// The class index of an example's target: two classes +1 as kPositive, -1 as kNegative; more, the
// target itself.
int truthOf(double target, Task task) {
  if (task == Task::twoClasses)
    return target > 0 ? kPositive : kNegative;
  return static_cast<int>(target);
}

// Puts the outcomes of the examples a fold tested (tested, in set order) at their places.
void keepSamples(const FoldOutcome &outcome, int fold, std::span<const int> tested,
                 std::vector<SampleOutcome> &samples) {
  const std::size_t n = tested.size();
  // The flat arrays carry no row length, so it is derived from their size: 9 pair values for 3
  // tested examples make 3 each, and example k = 1 takes values 3 to 5. An array the fold left
  // empty gives length 0 and an empty list per sample. The guard on n avoids dividing by zero for
  // a fold with no examples.
  const std::size_t pairs = n > 0 ? outcome.pairValues.size() / n : 0;
  const std::size_t classes = n > 0 ? outcome.probabilities.size() / n : 0;
  for (std::size_t k = 0; k < n; ++k) {
    SampleOutcome &sample = samples[static_cast<std::size_t>(tested[k])];
    sample.fold = fold;
    // Checked access: a fold that returned fewer values than it tested throws here instead of
    // reading past the end.
    sample.value = outcome.values.at(k);
    const auto pairsAt = outcome.pairValues.begin() + static_cast<std::ptrdiff_t>(k * pairs);
    sample.pairValues.assign(pairsAt, pairsAt + static_cast<std::ptrdiff_t>(pairs));
    const auto classesAt =
        outcome.probabilities.begin() + static_cast<std::ptrdiff_t>(k * classes);
    sample.probabilities.assign(classesAt, classesAt + static_cast<std::ptrdiff_t>(classes));
  }
}

// The ROC area of two classes' decision values, and the log-loss and Brier score when every
// example has probabilities of every class.
void readOffFigures(const TrainingSet &set, Task task, CrossValidationResult &result) {
  if (task == Task::regression || result.samples.empty())
    return;
  std::vector<int> truth;
  std::vector<double> values, probabilities;
  std::vector<unsigned char> positive;
  const std::size_t classes = result.classes.size();
  bool everyProbability = true;
  for (std::size_t i = 0; i < result.samples.size(); ++i) {
    const SampleOutcome &sample = result.samples[i];
    truth.push_back(truthOf(set.targets[i], task));
    values.push_back(sample.value);
    // In a task of more classes this merely marks class 0, as kPositive is 0; the flags are used
    // for two classes only.
    positive.push_back(truth.back() == kPositive ? 1 : 0);
    // One example without a full row would shift all later rows of the flat array against truth,
    // so both probability figures then stay NaN.
    everyProbability = everyProbability && sample.probabilities.size() == classes;
    probabilities.insert(probabilities.end(), sample.probabilities.begin(),
                         sample.probabilities.end());
  }
  if (task == Task::twoClasses)
    result.auc = rocAuc(values, positive);
  if (everyProbability) {
    result.logLoss = logLoss(probabilities, static_cast<int>(classes), truth);
    result.brierScore = brierScore(probabilities, static_cast<int>(classes), truth);
  }
}

} // namespace

std::vector<int> dealFolds(std::span<const double> targets, FoldOrder order, const FoldPlan &plan) {
  std::uint64_t state = plan.shuffleSeed.value_or(0);
  std::vector<int> foldOf(targets.size());
  // Counts on across groups, which keeps the fold sizes within one of each other. With 3 folds and
  // groups of 4 and 5, the first group goes to folds 0, 1, 2, 0 and the second to 1, 2, 0, 1, 2:
  // three examples each. Restarting at 0 for each group would give sizes 4, 3 and 2.
  int next = 0;
  for (std::vector<int> &group : dealingGroups(targets, order)) {
    if (plan.shuffleSeed)
      shuffle(group, state);
    for (int i : group)
      foldOf[static_cast<std::size_t>(i)] = next++ % plan.folds;
  }
  return foldOf;
}

TrainingSet subset(const TrainingSet &set, std::span<const int> indexes) {
  TrainingSet part;
  part.sparse = set.sparse;
  part.dim = set.dim;
  part.nonZeroStore = set.nonZeroStore;
  for (int i : indexes) {
    if (set.sparse)
      part.sparseRows.push_back(set.sparseRows[static_cast<std::size_t>(i)]);
    else
      part.dense.push_back(set.dense[static_cast<std::size_t>(i)]);
    // Copied only when the set has them, so the part's list is either empty or parallel to its
    // targets.
    if (!set.nonZeros.empty())
      part.nonZeros.push_back(set.nonZeros[static_cast<std::size_t>(i)]);
    part.targets.push_back(set.targets[static_cast<std::size_t>(i)]);
  }
  return part;
}

// For one fold, the two values of inFold split the examples without overlap: foldOf 0, 1, 0 with
// fold 0 gives 0, 2 and 1. The ascending order matters, since summarize calls this again to learn
// which example each of a fold's values belongs to.
std::vector<int> foldIndexes(std::span<const int> foldOf, int fold, bool inFold) {
  std::vector<int> indexes;
  for (int i = 0; i < static_cast<int>(foldOf.size()); ++i)
    if ((foldOf[static_cast<std::size_t>(i)] == fold) == inFold)
      indexes.push_back(i);
  return indexes;
}

void runJobs(int count, int threads, const std::function<void(int)> &job) {
  // No more threads than jobs, and at least one: 8 threads for 3 jobs become 3. The inner max
  // keeps the upper bound at 1 when count is 0, because std::clamp needs its bounds in order.
  Workers team(std::clamp(threads, 1, std::max(count, 1)));
  std::atomic<int> next{0};
  team.run([&](int) {
    // The atomic increment hands each index to one thread. A thread stops when the number it draws
    // is past the end, so a long job does not hold up the indexes after it.
    for (int k = next++; k < count; k = next++)
      job(k);
  });
}

// truth must be a valid class index, and so must predicted unless it is negative. A negative
// prediction still raises both totals, so it counts as an error, but it is credited to no class.
void ClassScore::add(int truth, int predicted) {
  ClassTally &tally = classes[static_cast<std::size_t>(truth)];
  ++tally.total;
  ++total;
  if (predicted == truth) {
    ++tally.correct;
    ++correct;
  }
  if (predicted >= 0)
    ++classes[static_cast<std::size_t>(predicted)].predicted;
}

// Classes without examples are left out, as their accuracy would be 0/0. With 90 of 100 and 5 of
// 10 correct the result is (0.9 + 0.5) / 2 = 0.7, whereas plain accuracy would be about 0.86.
void ClassScore::finish() {
  double sum = 0;
  int present = 0;
  for (const ClassTally &tally : classes)
    if (tally.total > 0) {
      sum += static_cast<double>(tally.correct) / tally.total;
      ++present;
    }
  balancedAccuracy = present > 0 ? sum / present : 0;
}

// A single prediction of no class makes this false, since no tally can then reach the total. The
// test on total keeps an empty score from matching 0 with 0.
bool ClassScore::oneClassPredicted() const {
  for (const ClassTally &tally : classes)
    if (total > 0 && tally.predicted == total)
      return true;
  return false;
}

std::vector<std::vector<Checked<FoldOutcome>>>
runFolds(const TrainingSet &set, std::span<const int> foldOf, int folds, int settings, int threads,
         const std::function<Checked<FoldOutcome>(int setting, int fold, const TrainingSet &train,
                                                  const TrainingSet &test)> &run) {
  // All slots exist before the threads start, so jobs can store their outcomes without a lock or a
  // resize.
  std::vector<std::vector<Checked<FoldOutcome>>> outcomes(
      static_cast<std::size_t>(settings),
      std::vector<Checked<FoldOutcome>>(static_cast<std::size_t>(folds), FoldOutcome{}));
  // The first fold of each setting known to fail: folds after it need not run.
  std::vector<std::atomic<int>> firstFailure(static_cast<std::size_t>(settings));
  // The value folds stands for no failure: no fold number exceeds it, so nothing is skipped.
  for (std::atomic<int> &failure : firstFailure)
    failure = folds;
  // Setting and fold are packed into one job number: with 5 folds, job 7 is setting 1, fold 2.
  runJobs(settings * folds, threads, [&](int job) {
    const auto s = static_cast<std::size_t>(job / folds);
    const int fold = job % folds;
    // Only folds after the failure are skipped. Earlier ones must still run, because one of them
    // may fail too and would then be the one to report.
    if (fold > firstFailure[s])
      return;
    Checked<FoldOutcome> outcome =
        run(static_cast<int>(s), fold, subset(set, foldIndexes(foldOf, fold, false)),
            subset(set, foldIndexes(foldOf, fold, true)));
    if (!outcome.ok()) {
      // Lowers the stored fold to the minimum under contention. A failed exchange reloads known,
      // and the loop ends once another thread has stored an equal or smaller fold. If folds 3 and
      // 1 both fail, 1 remains whichever finishes first.
      int known = firstFailure[s];
      while (fold < known && !firstFailure[s].compare_exchange_weak(known, fold)) {
      }
    }
    outcomes[s][static_cast<std::size_t>(fold)] = std::move(outcome);
  });
  // A skipped fold's outcome is the failure that made it unneeded.
  for (std::size_t s = 0; s < outcomes.size(); ++s)
    for (int fold = firstFailure[s] + 1; fold < folds; ++fold)
      outcomes[s][static_cast<std::size_t>(fold)] =
          outcomes[s][static_cast<std::size_t>(firstFailure[s].load())];
  return outcomes;
}

Checked<CrossValidationResult> summarize(const TrainingSet &set, std::span<const int> foldOf,
                                         Task task, int classes,
                                         const std::vector<Checked<FoldOutcome>> &outcomes) {
  for (const Checked<FoldOutcome> &outcome : outcomes)
    if (!outcome.ok())
      return outcome.status();
  CrossValidationResult result;
  result.folds = static_cast<int>(outcomes.size());
  result.regression = task == Task::regression;
  result.classes.resize(task == Task::regression   ? 0
                        : task == Task::twoClasses ? 2
                                                   : static_cast<std::size_t>(classes));
  result.samples.resize(static_cast<std::size_t>(set.size()));
  double squaredErrors = 0;
  for (int fold = 0; fold < result.folds; ++fold) {
    const FoldOutcome &outcome = outcomes[static_cast<std::size_t>(fold)].value();
    result.supportVectors += outcome.supportVectors;
    const std::vector<int> tested = foldIndexes(foldOf, fold, true);
    keepSamples(outcome, fold, tested, result.samples);
    // Sized only once a fold names genes, so the list stays empty for runs without selection.
    // Later calls resize to the same length and keep the folds already stored.
    if (!outcome.genes.empty()) {
      result.genes.resize(static_cast<std::size_t>(result.folds));
      result.genes[static_cast<std::size_t>(fold)] = outcome.genes;
    }
    for (std::size_t k = 0; k < tested.size(); ++k) {
      const double value = outcome.values.at(k);
      const double target = set.targets[static_cast<std::size_t>(tested[k])];
      if (task == Task::regression) {
        ++result.total;
        const double diff = value - target;
        squaredErrors += diff * diff;
      } else if (task == Task::twoClasses) {
        result.add(truthOf(target, task), decidedClass(value));
      } else {
        result.add(truthOf(target, task), static_cast<int>(value));
      }
    }
  }
  result.supportVectors /= static_cast<double>(outcomes.size());
  if (task == Task::regression)
    finishRegression(set, squaredErrors, result);
  else
    result.finish();
  // Needs the samples of every fold in place, so it comes after the loop.
  readOffFigures(set, task, result);
  return result;
}

FoldOrder foldOrderOf(Task task) {
  switch (task) {
  case Task::regression:
    return FoldOrder::inOrder;
  case Task::twoClasses:
    return FoldOrder::positiveFirst;
  case Task::classes:
    break;
  }
  return FoldOrder::firstSeen;
}

Status checkFoldCount(int folds, int examples) {
  // A single fold would leave nothing to train on, and more folds than examples would leave some
  // with nothing to test.
  if (folds < 2 || folds > examples)
    return {ERR_BASE_PARAMETER,
            "cross-validation needs between 2 and " + std::to_string(examples) + " folds"};
  return {};
}

Checked<CrossValidationResult> crossValidate(const TrainingSet &set, Task task, int classes,
                                             const FoldPlan &plan, const FoldRun &run) {
  // Checked here because crossValidateEach does not check, and the deal takes a remainder by
  // plan.folds.
  if (Status status = checkFoldCount(plan.folds, set.size()); !status.ok())
    return status;
  return std::move(crossValidateEach(set, task, classes, plan, {run}).front());
}

std::vector<Checked<CrossValidationResult>> crossValidateEach(const TrainingSet &set, Task task,
                                                              int classes, const FoldPlan &plan,
                                                              const std::vector<FoldRun> &runs) {
  const std::vector<int> foldOf = dealFolds(set.targets, foldOrderOf(task), plan);
  const auto outcomes =
      runFolds(set, foldOf, plan.folds, static_cast<int>(runs.size()), plan.threads,
               [&](int s, int fold, const TrainingSet &train, const TrainingSet &test) {
                 return runs[static_cast<std::size_t>(s)](fold, train, test);
               });
  std::vector<Checked<CrossValidationResult>> results;
  // Each setting is summarized separately, so a failure in one leaves the results of the others
  // intact.
  for (const auto &mine : outcomes)
    results.push_back(summarize(set, foldOf, task, classes, mine));
  return results;
}
