#include "predict/stream.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/huge_pages.h"
#include "common/status.h"
#include "predict/certified.h"
#include "predict/gene_match.h"
#include "predict/predict.h"
#include "predict/probability.h"
#include "predict/vote.h"
#include "machine/machine.h"

namespace {

// Rows per block: about 2 MiB of values, so that the workers meet once per few hundred thousand
// cells whatever the matrix's width.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
int rowsPerBlock(std::size_t nSamples) {
  return static_cast<int>(std::clamp<std::size_t>(kBlockBytes / (8 * nSamples + 1), 8, 512));
}
constexpr int kChunk = BlockedProduct::kChunkLength;

// A failure of the stream itself, worded by it.
Status streamFailure(const MatrixStream &stream, int status, StreamRun &run) {
  run.streamFailed = true;
  return Status(status, stream.error());
}

// Success while the file is the one the passes read.
Status unchanged(MatrixStream &stream, StreamRun &run) {
  const int status = stream.unchanged();
  return status == STATUS_OK ? Status() : streamFailure(stream, status, run);
}

std::size_t roundUp4(std::size_t n) { return (n + 3) / 4 * 4; }

// The model gene each matrix row stands for, decided as the rows arrive: while the first rows
// are the model's genes in order they stand for them (and once all are there, later rows stand for
// nothing); from the first row out of order on, a row stands for the model gene of its name.
class GeneMap {
public:
  GeneMap(const std::vector<std::string> &genes, int dim)
      : genes_(genes), dim_(dim), counts_(genes_.size(), 0) {}

  int modelGene(std::size_t row, const char *name) {
    const int k = find(row, name);
    rows_.push_back(k);
    return k;
  }
  // The gene of a row, in a later pass.
  int recorded(std::size_t row) const { return rows_[row]; }

  Status finish(const char *modelPath, std::size_t nRows) const {
    if (genes_.empty()) {
      if (static_cast<std::size_t>(dim_) <= nRows)
        return Status();
      return Status(ERR_DATA_CORRUPTED,
                    widerThanMatrix(modelPath, dim_, static_cast<int>(nRows)));
    }
    if (inOrder_ && nRows >= genes_.size())
      return Status();
    return geneMismatch(genes_, counts_);
  }

private:
  int find(std::size_t row, const char *name) {
    if (genes_.empty())
      return row < static_cast<std::size_t>(dim_) ? static_cast<int>(row) : -1;
    if (inOrder_) {
      if (row >= genes_.size())
        return -1;
      if (genes_[row] == name) {
        ++counts_[row];
        return static_cast<int>(row);
      }
      inOrder_ = false;
      for (std::size_t j = 0; j < genes_.size(); ++j)
        byName_.emplace(genes_[j], static_cast<int>(j));
    }
    const auto it = byName_.find(std::string_view(name));
    if (it == byName_.end())
      return -1;
    return counts_[static_cast<std::size_t>(it->second)]++ == 0 ? it->second : -1;
  }

  const std::vector<std::string> &genes_;
  int dim_;
  std::vector<int> counts_;
  bool inOrder_ = true;
  std::unordered_map<std::string_view, int> byName_;
  std::vector<int> rows_;
};

// A row of the current block and the model gene it stands for.
struct UsedRow {
  int row;
  int gene;
};

// The columns of a group of samples in the model's gene order (count of them, sample group[m] in
// columns[m]), handed over for the exact path.
using DecideGroup =
    std::function<void(const double *const *columns, const int *group, std::size_t count)>;

// Passes over a stream for a model of dim genes (named genes, or none): the certified first pass
// of a two-class machine, and passes that gather samples' columns for the exact path.
class StreamPasses {
public:
  StreamPasses(const std::vector<std::string> &genes, int dim, const char *modelPath,
               MatrixStream &stream, Workers &workers, StreamRun &run)
      : dim_(static_cast<std::size_t>(std::max(dim, 0))), modelPath_(modelPath), stream_(stream),
        workers_(workers), run_(run), map_(genes, dim),
        n_(static_cast<std::size_t>(stream.nSamples())) {}

private:
  // One pass over the rows; use(rows, used) gets every block with the rows the model uses. The
  // first pass decides which gene each row stands for and checks the match at its end.
  template <typename Use> Status pass(Use use) {
    if (run_.passes > 0) {
      if (const int status = stream_.rewind())
        return streamFailure(stream_, status, run_);
    }
    const bool first = run_.passes++ == 0;
    MatrixStream::Rows rows;
    std::vector<UsedRow> used;
    std::vector<double> filled;
    for (;;) {
      if (const int status = stream_.next(rows, rowsPerBlock(n_), workers_))
        return streamFailure(stream_, status, run_);
      if (rows.count == 0)
        break;
      used.clear();
      for (int i = 0; i < rows.count; ++i) {
        const std::size_t row = rows.first + static_cast<std::size_t>(i);
        const int gene = first ? map_.modelGene(row, rows.names[i]) : map_.recorded(row);
        if (gene >= 0)
          used.push_back({i, gene});
      }
      if (first)
        noteMissing(rows);
      fillMissing(rows, filled);
      if (first)
        noteDomain(rows, used);
      use(rows, used);
    }
    if (first)
      return map_.finish(modelPath_, stream_.rowsRead());
    return Status();
  }

  // The block's cells that hold no number, where the model uses their row.
  void noteMissing(const MatrixStream::Rows &rows) {
    for (const CellPlace &place : *rows.nonNumbers) {
      const auto i = static_cast<std::size_t>(place.gene) - rows.first;
      if (map_.recorded(static_cast<std::size_t>(place.gene)) >= 0)
        run_.missing.note(place, static_cast<int>(n_), rows.names[i]);
    }
  }

  // With a fill, the block's missing model-gene cells take their gene's value, in a copy of the
  // block that rows then points at; every pass fills alike.
  void fillMissing(MatrixStream::Rows &rows, std::vector<double> &filled) const {
    if (run_.fill.empty())
      return;
    bool copied = false;
    for (const CellPlace &place : *rows.nonNumbers) {
      const int gene = map_.recorded(static_cast<std::size_t>(place.gene));
      if (gene < 0)
        continue;
      if (!copied)
        filled.assign(rows.values, rows.values + static_cast<std::size_t>(rows.count) * n_);
      copied = true;
      const std::size_t i = static_cast<std::size_t>(place.gene) - rows.first;
      filled[i * n_ + static_cast<std::size_t>(place.sample)] =
          run_.fill[static_cast<std::size_t>(gene)];
    }
    if (copied)
      rows.values = filled.data();
  }

  // The block's values of the model's genes, for the domain check, in row order.
  void noteDomain(const MatrixStream::Rows &rows, const std::vector<UsedRow> &used) {
    if (run_.domain == nullptr)
      return;
    workers_.run([&](int t) {
      const Workers::Span part = workers_.part(n_, t);
      for (const UsedRow &u : used)
        run_.domain->addGene(u.gene, rows.values + static_cast<std::size_t>(u.row) * n_,
                             part.first, part.last);
    });
    for (const UsedRow &u : used)
      run_.domain->countGene(u.gene);
  }

public:
  // The certified stage: every sample's dot products with the support vectors and squared norm,
  // a chunk of genes at a time, then its certificate; exact lists the samples left undecided. The
  // samples go in groups, one pass each, as many as budget bytes of sums and chunk hold: a
  // sample's sums do not depend on the others in its group, so the grouping changes no bit.
  Status certify(const Certifier &certifier, std::size_t budget, std::vector<int> &exact) {
    const std::size_t perGroup = samplesPerGroup(certifier.product(), budget);
    for (std::size_t first = 0; first < n_ || run_.passes == 0; first += perGroup)
      if (Status status = certifyGroup(certifier, first, std::min(perGroup, n_ - first));
          !status.ok())
        return status;
    for (std::size_t s = 0; s < n_; ++s)
      if (!decided_[s])
        exact.push_back(static_cast<int>(s));
    return Status();
  }

private:
  // A chunk never holds more genes than the model has, so a narrow model needs a shorter one
  // per sample; it is still flushed where it would have been, so the sums are the same.
  std::size_t chunkLength() const { return std::clamp<std::size_t>(dim_, 1, kChunk); }

  // Samples per certifying pass: a multiple of four (the micro kernels take four), at least four.
  std::size_t samplesPerGroup(const BlockedProduct &product, std::size_t budget) const {
    const std::size_t perSample =
        sizeof(double) * (chunkLength() + product.stride() + 1) + sizeof(double *) + 1;
    return std::max<std::size_t>(4, budget / perSample / 4 * 4);
  }

  // Samples [first, first + count) through the certified stage in one pass.
  Status certifyGroup(const Certifier &certifier, std::size_t first, std::size_t count) {
    const BlockedProduct &product = certifier.product();
    const std::size_t padded = roundUp4(count), length = chunkLength();
    std::vector<double> chunk, panel = product.chunkPanel(), dots, squares(count, 0.0);
    assignHuge(chunk, padded * length, 0.0);
    assignHuge(dots, padded * product.stride(), 0.0);
    std::vector<const double *> samples(padded);
    for (std::size_t s = 0; s < padded; ++s)
      samples[s] = chunk.data() + s * length;
    std::vector<int> genes;
    genes.reserve(length);

    auto flush = [&] {
      if (genes.empty())
        return;
      const int len = static_cast<int>(genes.size());
      workers_.run([&](int t) {
        const auto rows = static_cast<std::size_t>(product.rowCount());
        const Workers::Span part = workers_.part(rows, t);
        product.packChunk(genes.data(), len, part.first, part.last, panel.data());
      });
      workers_.run([&](int t) {
        const Workers::Span quads = workers_.part(padded / 4, t); // micro kernels take four
        const std::size_t from = 4 * quads.first, to = std::min(4 * quads.last, count);
        product.addChunk(panel, samples.data(), from, to, len, dots.data());
        for (std::size_t s = from; s < to; ++s)
          squares[s] += product.chunkSquares(samples[s], len);
      });
      genes.clear();
    };
    Status status = pass([&](const MatrixStream::Rows &rows, const std::vector<UsedRow> &used) {
      for (std::size_t done = 0; done < used.size();) {
        const std::size_t take = std::min(used.size() - done, length - genes.size());
        const std::size_t column = genes.size();
        workers_.run([&](int t) {
          const Workers::Span part = workers_.part(count, t);
          for (std::size_t s = part.first; s < part.last; ++s) {
            double *out = chunk.data() + s * length + column;
            for (std::size_t q = 0; q < take; ++q)
              out[q] = rows.values[static_cast<std::size_t>(used[done + q].row) * n_ + first + s];
          }
        });
        for (std::size_t q = 0; q < take; ++q)
          genes.push_back(used[done + q].gene);
        done += take;
        if (genes.size() == length)
          flush();
      }
    });
    if (!status.ok())
      return status;
    flush();
    decided_.resize(n_, 0);
    workers_.run([&](int t) {
      const Workers::Span part = workers_.part(count, t);
      for (std::size_t s = part.first; s < part.last; ++s)
        if (const auto label = certifier.label(dots.data() + s * product.stride(), squares[s])) {
          run_.labels[first + s] = *label;
          decided_[first + s] = 1;
        }
    });
    return Status();
  }

public:
  // The samples listed, their columns gathered, as many per pass as the budget holds, and handed
  // to decide. With none listed and no pass made yet, one pass still reads the matrix and checks
  // the match.
  Status gather(const std::vector<int> &samples, std::size_t columnBudget,
                const DecideGroup &decide) {
    const std::size_t perPass =
        dim_ == 0 ? samples.size()
                  : std::max<std::size_t>(1, columnBudget / (dim_ * sizeof(double)));
    for (std::size_t begin = 0; begin < samples.size() || run_.passes == 0; begin += perPass) {
      const std::size_t count = std::min(perPass, samples.size() - begin);
      const int *group = samples.data() + begin;
      std::vector<double> columns;
      if (Status status = gatherColumns(group, count, columns); !status.ok())
        return status;
      std::vector<const double *> pointers(count);
      for (std::size_t m = 0; m < count; ++m)
        pointers[m] = columns.data() + m * dim_;
      decide(pointers.data(), group, count);
      if (count == 0)
        break;
    }
    return Status();
  }

private:
  // The columns of count samples (group[m] in columns[m·dim, (m + 1)·dim)) from one pass. A
  // model may declare any dimension, and the first pass is the one that checks it against the
  // matrix: when the file is too short to hold that many rows, that pass keeps only the values of
  // the rows that arrive and lays out the columns from them once the match holds (it cannot), so
  // memory follows the matrix, not the declared dimension.
  Status gatherColumns(const int *group, std::size_t count, std::vector<double> &columns) {
    if (run_.passes > 0 || dim_ <= stream_.rowsAtMost()) {
      columns.assign(count * dim_, 0.0);
      return pass([&](const MatrixStream::Rows &rows, const std::vector<UsedRow> &used) {
        for (const UsedRow &u : used)
          copyRow(rows, u, group, count, [&](std::size_t m) {
            return &columns[m * dim_ + static_cast<std::size_t>(u.gene)];
          });
      });
    }
    // count values per used row, in the order the rows came: one vector each, so that no
    // reallocation of the whole ever holds two copies
    std::vector<std::vector<double>> staged;
    std::vector<int> stagedGenes;
    Status status = pass([&](const MatrixStream::Rows &rows, const std::vector<UsedRow> &used) {
      for (const UsedRow &u : used) {
        std::vector<double> &values = staged.emplace_back(count);
        stagedGenes.push_back(u.gene);
        copyRow(rows, u, group, count, [&](std::size_t m) { return &values[m]; });
      }
    });
    if (!status.ok())
      return status;
    columns.assign(count * dim_, 0.0);
    for (std::size_t r = 0; r < staged.size(); ++r) {
      for (std::size_t m = 0; m < count; ++m)
        columns[m * dim_ + static_cast<std::size_t>(stagedGenes[r])] = staged[r][m];
      std::vector<double>().swap(staged[r]);
    }
    return Status();
  }

  // The values of used row u at the group's samples, each where at(m) says.
  template <typename At>
  void copyRow(const MatrixStream::Rows &rows, const UsedRow &u, const int *group,
               std::size_t count, At at) const {
    const double *row = rows.values + static_cast<std::size_t>(u.row) * n_;
    for (std::size_t m = 0; m < count; ++m)
      *at(m) = row[static_cast<std::size_t>(group[m])];
  }

private:
  std::size_t dim_;
  const char *modelPath_;
  MatrixStream &stream_;
  Workers &workers_;
  StreamRun &run_;
  GeneMap map_;
  std::size_t n_;
  std::vector<char> decided_; // by the certified stage
};

std::vector<int> everySample(std::size_t n) {
  std::vector<int> samples(n);
  std::iota(samples.begin(), samples.end(), 0);
  return samples;
}

// Clears what a run found, keeping its fill.
void restart(StreamRun &run) {
  std::vector<double> fill = std::move(run.fill);
  DomainCheck *const domain = run.domain;
  run = StreamRun{};
  run.fill = std::move(fill);
  run.domain = domain;
}

} // namespace

Status labelStream(const StandardSVM &machine, const char *modelPath, MatrixStream &stream,
                   Workers &workers, bool wantValues, StreamRun &run, std::size_t columnBudget,
                   std::size_t sumsBudget) {
  restart(run);
  const auto n = static_cast<std::size_t>(stream.nSamples());
  run.labels.assign(n, 0);
  if (wantValues)
    run.values.assign(n, 0.0);
  StreamPasses passes(machine.geneNames, machine.dim, modelPath, stream, workers, run);
  // Values are wanted exact for every sample; labels only where no certificate tells them.
  const Certifier certifier(machine);
  std::vector<int> exact;
  if (wantValues || !certifier.covers())
    exact = everySample(n);
  else if (Status status = passes.certify(certifier, sumsBudget, exact); !status.ok())
    return status;
  run.exactSamples = static_cast<int>(exact.size());
  Status status = passes.gather(
      exact, columnBudget, [&](const double *const *columns, const int *group, std::size_t count) {
        std::vector<double> values(count);
        workers.run([&](int t) {
          const Workers::Span part = workers.part(count, t);
          if (part.last > part.first)
            machine.decisions(columns + part.first, static_cast<int>(part.last - part.first),
                              values.data() + part.first);
        });
        for (std::size_t m = 0; m < count; ++m) {
          const auto s = static_cast<std::size_t>(group[m]);
          run.labels[s] = labelOf(values[m]);
          if (wantValues)
            run.values[s] = values[m];
        }
      });
  return status.ok() ? unchanged(stream, run) : status; // the labels are of the file as it is
}

Status voteStream(const ClassModel &model, const char *modelPath, MatrixStream &stream,
                  Workers &workers, const VoteRequest &request, VoteResult &result,
                  StreamRun &run, std::size_t columnBudget, std::size_t sumsBudget) {
  restart(run);
  const auto n = static_cast<std::size_t>(stream.nSamples());
  const std::size_t pairs = model.machines.size(), classes = model.classNames.size();
  result = VoteResult{};
  result.classes.assign(n, 0);
  result.hasProbabilities = allSigmoids(model);
  const bool withValues = request.values;
  const bool withProbabilities = request.probabilities && result.hasProbabilities;
  if (withValues)
    result.values.assign(n * pairs, 0.0);
  if (withProbabilities)
    result.probabilities.assign(n * classes, 0.0);
  StreamPasses passes(model.geneNames, model.dim(), modelPath, stream, workers, run);
  // Classes alone: a sample whose every pair the certificates tell is voted in the first pass.
  std::vector<int> exact;
  run.labels.assign(n, 0);
  const bool classesAlone = !withValues && !request.probabilities;
  const std::optional<Certifier> certifier =
      classesAlone ? std::optional<Certifier>(std::in_place, model) : std::nullopt;
  if (!certifier || !certifier->covers())
    exact = everySample(n);
  else if (Status status = passes.certify(*certifier, sumsBudget, exact); !status.ok())
    return status;
  for (std::size_t s = 0; s < n; ++s)
    result.classes[s] = run.labels[s];
  run.exactSamples = static_cast<int>(exact.size());
  Status status = passes.gather(
      exact, columnBudget,
      [&](const double *const *columns, const int *group, std::size_t count) {
        std::vector<VoteResult> parts(static_cast<std::size_t>(workers.count()));
        workers.run([&](int t) {
          const Workers::Span part = workers.part(count, t);
          voteSamples(model, columns + part.first, static_cast<int>(part.last - part.first),
                      request, parts[static_cast<std::size_t>(t)]);
        });
        for (int t = 0; t < workers.count(); ++t) {
          const Workers::Span part = workers.part(count, t);
          const VoteResult &got = parts[static_cast<std::size_t>(t)];
          for (std::size_t m = part.first; m < part.last; ++m) {
            const auto s = static_cast<std::size_t>(group[m]);
            const std::size_t i = m - part.first;
            result.classes[s] = got.classes[i];
            if (withValues)
              std::copy_n(got.values.begin() + static_cast<std::ptrdiff_t>(i * pairs), pairs,
                          result.values.begin() + static_cast<std::ptrdiff_t>(s * pairs));
            if (withProbabilities)
              std::copy_n(got.probabilities.begin() + static_cast<std::ptrdiff_t>(i * classes),
                          classes,
                          result.probabilities.begin() + static_cast<std::ptrdiff_t>(s * classes));
          }
        }
      });
  return status.ok() ? unchanged(stream, run) : status;
}
