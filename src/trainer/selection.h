// Gene weights of a dot-kernel model and recursive feature elimination: train, drop the genes of
// smallest |weight|, train again on the rest, until the wanted number remain. The sets here are
// dense (an expression matrix's samples); the kernel must be the dot product, whose weights are
// the model's normal vector. The forms for three or more classes are in trainer/class_selection.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "trainer/cross_validation.h"
#include "trainer/session.h"

// Gene indexes by |weight|, largest first, ties in gene order; a weight that is not a number
// comes last.
std::vector<int> rankByWeight(const std::vector<double> &weights);

// Writes "gene<TAB>weight" lines in rankByWeight order, each weight with 17 significant digits so
// it reads back to the same double. ERR_OPEN_OUTPUT or ERR_FILE_WRITE when the file cannot be
// made or written, with a cause naming the file and the system's reason.
Status writeWeights(const std::string &path, const std::vector<std::string> &genes,
                    const std::vector<double> &weights);

// The number of genes a round of elimination leaves of `remaining` when keep are wanted: half
// (rounded up) while more than 2·keep remain, then one fewer each round.
int genesAfterRound(int remaining, int keep);

// The set's examples with only the genes listed (values copied), in the order listed.
class GeneSubset {
public:
  GeneSubset(const TrainingSet &set, const std::vector<int> &genes);
  GeneSubset(const GeneSubset &) = delete; // set() points into values_
  GeneSubset &operator=(const GeneSubset &) = delete;
  const TrainingSet &set() const { return set_; }

private:
  std::vector<double> values_;
  TrainingSet set_;
};

struct Selection {
  std::vector<int> genes; // kept, in gene order
  int rounds = 0;         // trainings that dropped genes
};

// ERR_BASE_PARAMETER unless the kernel is dot, the set dense and keep at least 1.
Status selectable(const MachineSetup &setup, const TrainingSet &set, int keep);

// What a round of elimination ranks the remaining genes by (rankByWeight): a score per gene of
// the subset, from a model trained on it; or that training's failure.
using GeneScores = std::function<Checked<std::vector<double>>(const TrainingSet &subset)>;

// Drops genes of the dense set round by round (genesAfterRound) until keep remain, each round
// keeping the genes that rank first by their scores on the genes left; all of them when there
// are no more. The first failing round's status ends it.
Checked<Selection> eliminateGenes(const TrainingSet &set, int keep, const GeneScores &scoresOf);

// Eliminates genes of the dense set until keep (at least 1) remain; all of them when there are no
// more. ERR_BASE_PARAMETER unless the kernel is dot and the set dense; else a training's status.
Checked<Selection> selectGenes(const MachineSetup &setup, const TrainingSet &set, int keep);

// Cross-validation of selecting keep genes and training on them (plan.folds folds, as
// crossValidateMachine deals them): the selection runs again on each training fold and never sees
// the fold it is judged on. Each fold's genes are kept in the result, in the rank order of its
// model's |weight|; with probability, each fold fits its sigmoid on its training part's kept genes.
Checked<CrossValidationResult> crossValidateSelection(const MachineSetup &setup,
                                                      const TrainingSet &set, bool regression,
                                                      int keep, const FoldPlan &plan,
                                                      bool probability = false);

// The genes (of the dense set) ranked by the |weight| of the setup's machine trained on them
// alone, largest first, ties in the order given: the order of a selection's model. A training's
// status when it fails.
Checked<std::vector<int>> rankGenes(const MachineSetup &setup, const TrainingSet &set,
                                    const std::vector<int> &genes);
