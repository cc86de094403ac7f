// Labels of a dense model over an expression matrix read as a stream of gene rows
// (expression/matrix_stream.h), never holding the whole matrix. The first pass adds each chunk of
// genes into per-sample sums with the support vectors (the certified stage: predict/certified.h);
// a sample whose sign that cannot tell, and every sample when exact values are asked for, is then
// decided exactly from its column, gathered by further passes over the file, as many columns per
// pass as columnBudget bytes hold. The first pass holds per sample a chunk of at most 512 genes
// (fewer for a narrower model) and the sums: as many samples as sumsBudget bytes hold go in one
// pass, and more samples take more passes. Labels and values are bit for bit those of the matrix
// read whole (decideSamples on the samples gathered by modelRows), whatever the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/workers.h"
#include "expression/matrix_stream.h"
#include "predict/domain.h"
#include "predict/missing.h"
#include "predict/vote.h"

class StandardSVM;

inline constexpr std::size_t kColumnBudget = std::size_t{256} << 20;
inline constexpr std::size_t kSumsBudget = std::size_t{256} << 20;

struct StreamRun {
  // In (kept when the run starts, the rest is cleared): when not empty, per model gene the value
  // a missing cell of its row stands for (--impute); when set, the domain check that gets every
  // model-gene value of the first pass (after the fill).
  std::vector<double> fill;
  DomainCheck *domain = nullptr;
  std::vector<std::int32_t> labels; // one per sample
  std::vector<double> values;       // with wantValues: the exact decision value of each sample
  MissingValues missing; // model-gene cells of the first pass that hold no number
  bool streamFailed = false; // the failure is the stream's own, not the genes'
  int passes = 0;       // over the file
  int exactSamples = 0; // decided by the exact path
};

// The machine holds a dense two-class model; its genes are matched to the rows by name as
// modelRows matches them (predict/gene_match.h; a model without names takes the first rows).
// Success; a failure of the stream, its cause the stream's error() (run.streamFailed); or
// ERR_DATA_CORRUPTED with modelRows's line when the genes do not match.
Status labelStream(const StandardSVM &machine, const char *modelPath, MatrixStream &stream,
                Workers &workers, bool wantValues, StreamRun &run,
                std::size_t columnBudget = kColumnBudget, std::size_t sumsBudget = kSumsBudget);

// The same for a one-vs-one model (predict/vote.h). Asked for classes alone, the first pass
// certifies every pair's sign from the shared sums and votes; a sample with a pair it cannot tell,
// and every sample when values or probabilities are asked for, has its column gathered (as many
// per pass as columnBudget bytes hold) and is voted on exactly. Classes, values and probabilities
// are bit for bit those of voteSamples for the same matrix read whole.
Status voteStream(const ClassModel &model, const char *modelPath, MatrixStream &stream,
               Workers &workers, const VoteRequest &request, VoteResult &result, StreamRun &run,
               std::size_t columnBudget = kColumnBudget, std::size_t sumsBudget = kSumsBudget);
