#include "predict/labelling.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/status.h"
#include "common/workers.h"
#include "expression/file_buffer.h"
#include "expression/matrix_stream.h"
#include "expression/reader.h"
#include "machine/machine.h"
#include "model/one_vs_one.h"
#include "predict/domain.h"
#include "predict/gene_match.h"
#include "predict/missing.h"
#include "predict/predict.h"
#include "predict/probability.h"
#include "predict/stream.h"
#include "predict/vote.h"

namespace {

// A line the command words itself starts with its name, as its warnings do; a line about the
// model's genes or its file stands as the model reader's lines do.
std::string commandLine(const std::string &text) { return "norrigan: " + text; }

const std::vector<std::string> &modelGenes(const ClassModel &model) {
  return model.oneVsOne() ? model.geneNames : model.machines.front()->geneNames;
}

const TrainingShape &trainingShape(const ClassModel &model) {
  return model.oneVsOne() ? model.trainingShape : model.machines.front()->trainingShape;
}

// Per matrix row, the model gene it stands for, or -1; rows as modelRows gives them (empty: the
// model takes the first dim rows).
std::vector<int> modelGeneOfRow(const std::vector<int> &rows, int dim, int nRows) {
  std::vector<int> geneOfRow(static_cast<std::size_t>(nRows), -1);
  for (int j = 0; j < dim; ++j) {
    const int row = rows.empty() ? j : rows[static_cast<std::size_t>(j)];
    if (row < nRows)
      geneOfRow[static_cast<std::size_t>(row)] = j;
  }
  return geneOfRow;
}

// Per model gene, the value a missing cell takes: its training mean.
std::vector<double> trainingMeans(const ClassModel &model) {
  std::vector<double> means;
  for (const GeneShape &gene : trainingShape(model).genes)
    means.push_back(gene.mean);
  return means;
}

// The model-gene cells of the matrix read whole that hold no number take their gene's training
// mean; rows gives each model gene's row (none: the first rows).
void imputeMeans(ExpressionMatrix &matrix, const std::vector<int> &rows,
                 const std::vector<double> &means) {
  const std::vector<int> geneOfRow = modelGeneOfRow(rows, static_cast<int>(means.size()),
                                                    matrix.nGenes);
  for (const CellPlace &place : matrix.nonNumbers.places)
    if (const int gene = geneOfRow[static_cast<std::size_t>(place.gene)]; gene >= 0)
      matrix.samples[place.sample][place.gene] = means[static_cast<std::size_t>(gene)];
}

// The line that says how many missing values took their gene's training mean.
std::string imputedLine(const MissingValues &missing) {
  return withThousands(missing.cells) +
         (missing.cells == 1 ? " missing value of a model gene" : " missing values of model genes") +
         " in " + withThousands(missing.count) + (missing.count == 1 ? " sample" : " samples") +
         " took the gene's training mean (--impute mean)";
}

bool anySparse(const ClassModel &model) {
  return std::any_of(model.machines.begin(), model.machines.end(),
                     [](const auto &machine) { return machine->sparse_mode; });
}

// A failed stream is worded by the whole-matrix reader when the text is at hand or the file fits
// in memory, so a broken matrix gets the same line on either road.
bool wholeReadAffordable(const MatrixStream &stream) {
  return stream.inMemory() || stream.fileBytes() <= defaultMaxLength() / 4;
}

// Cells that are no number are read as C's %lf reads them, as they always were; the run says how
// many there are and where the first stands.
std::string nonNumbersLine(const NonNumberCells &cells, const char *const *sampleNames) {
  char value[32];
  std::snprintf(value, sizeof value, "%g", cells.value);
  const bool one = cells.count == 1;
  return withThousands(cells.count) +
         (one ? " cell is not a finite number and was read as C's %lf reads it"
              : " cells are not finite numbers and were read as C's %lf reads them") +
         " (first: line " + std::to_string(cells.line) + ", sample " + sampleNames[cells.sample] +
         ": '" + cells.text + "', read as " + value + ")";
}

// What a road hands to the report: its samples and their cells that are no number, and either
// the failure of the labelling or the rows with the samples a model gene's value is missing from.
struct RoadResult {
  Status status;
  const char *const *sampleNames = nullptr;
  int nSamples = 0;
  const NonNumberCells *nonNumbers = nullptr;
  MissingValues missing;
  LabelledMatrix rows;
  bool hasProbabilities = false; // the model holds them
};

// The rows of a two-class model: signs, and the values and probabilities when asked.
LabelledMatrix signRows(const StandardSVM &machine, std::vector<std::int32_t> labels,
                        std::vector<double> values, const LabellingRequest &request) {
  LabelledMatrix rows;
  rows.labels = std::move(labels);
  rows.classNames = machine.classNames;
  if (request.probabilities && machine.probability) {
    rows.probabilities = twoClassProbabilities(values.data(), static_cast<int>(rows.labels.size()),
                                               *machine.probability);
    rows.probabilityColumns = 2;
  }
  if (request.values) {
    rows.values = std::move(values);
    rows.valueColumns = 1;
  }
  return rows;
}

// The rows of a one-vs-one model: class indices, each pair's value and each class's probability
// when asked.
LabelledMatrix voteRows(const ClassModel &model, VoteResult &&votes,
                        const LabellingRequest &request) {
  LabelledMatrix rows;
  rows.labels = std::move(votes.classes);
  rows.classIndices = true;
  rows.classNames = model.classNames;
  if (request.values) {
    rows.values = std::move(votes.values);
    rows.valueColumns = static_cast<int>(model.machines.size());
  }
  if (request.probabilities && votes.hasProbabilities) {
    rows.probabilities = std::move(votes.probabilities);
    rows.probabilityColumns = static_cast<int>(model.classNames.size());
  }
  return rows;
}

class Labelling {
public:
  explicit Labelling(const LabellingRequest &request) : request_(request) {}
  Checked<LabelledMatrix> run();

private:
  void warn(const std::string &text) const {
    if (request_.warn)
      request_.warn(text);
  }
  bool streams() const;
  Status refuseImpute() const;
  Status readWhole();
  int sparseLimit();
  Checked<LabelledMatrix> whole();
  Checked<LabelledMatrix> streamed();
  Checked<LabelledMatrix> report(RoadResult &&road);
  std::string mismatchLine(const Status &failure, const RoadResult &road) const;
  Status reportMissing(const RoadResult &road) const;
  DomainCheck *startDomainCheck(int nSamples);
  void domainFromMatrix(const std::vector<int> &rows);

  const LabellingRequest &request_;
  MatrixStream stream_;
  ExpressionMatrix matrix_;
  std::optional<Status> wholeRead_; // once the matrix was read whole
  ClassModel model_;
  std::optional<DomainCheck> domain_;
};

// A matrix that cannot be streamed is read whole before the model, so its failure comes first; a
// streamed one after the model, so a broken model is told before a large matrix is read.
Checked<LabelledMatrix> Labelling::run() {
  if (stream_.open(request_.matrixPath) != STATUS_OK) {
    if (Status failure = readWhole(); !failure.ok())
      return failure;
    model_ = readClassModel(request_.modelPath, matrix_.nGenes);
    if (Status refused = refuseImpute(); !refused.ok())
      return refused;
    return whole();
  }
  model_ = readClassModel(request_.modelPath, [this] { return sparseLimit(); });
  if (Status refused = refuseImpute(); !refused.ok())
    return refused;
  if (streams())
    return streamed();
  if (Status failure = readWhole(); !failure.ok())
    return failure;
  return whole();
}

// --impute mean needs the gene means that only a model trained from a matrix keeps.
Status Labelling::refuseImpute() const {
  if (!request_.imputeMean || !trainingShape(model_).empty())
    return Status();
  return Status(ERR_BASE_PARAMETER,
                commandLine("--impute mean needs a model that keeps its training data's gene "
                            "means (one trained by this version from a matrix); " +
                            std::string(request_.modelPath) + " keeps none"));
}

// The streamed road takes dense models. Probabilities asked of a model without them are refused
// on either road after the matrix's own lines (report), so they need no whole read either.
bool Labelling::streams() const { return !request_.wholeMatrix && !anySparse(model_); }

// The matrix read whole, once, from the text the stream kept, if any. The stream's buffers go then:
// the whole road does not read it again.
Status Labelling::readWhole() {
  if (!wholeRead_) {
    const Status read = stream_.inMemory()
                            ? matrix_.readText(request_.matrixPath, stream_.releaseText())
                            : matrix_.read(request_.matrixPath);
    wholeRead_ = read.ok() ? Status() : Status(read.code(), commandLine(read.cause()));
    stream_ = MatrixStream();
  }
  return *wholeRead_;
}

// A sparse model labels the matrix read whole, and is refused before its vectors are read when it
// is wider than the matrix: the matrix is read when the model turns out sparse. A matrix that
// cannot be read sets no limit; its failure is told once the model is read.
int Labelling::sparseLimit() { return readWhole().ok() ? matrix_.nGenes : INT_MAX; }

Checked<LabelledMatrix> Labelling::whole() {
  RoadResult road;
  road.sampleNames = matrix_.sampleNames;
  road.nSamples = matrix_.nSamples;
  road.nonNumbers = &matrix_.nonNumbers;
  road.hasProbabilities = allSigmoids(model_);
  const Checked<std::vector<int>> rows = modelRows(modelGenes(model_), model_.dim(),
                                                   request_.modelPath, matrix_.rowNames(),
                                                   matrix_.nGenes);
  if (!rows.ok()) {
    road.status = rows.status();
    return report(std::move(road));
  }
  road.missing = missingModelValues(rows.value(), model_.dim(), matrix_.rowNames(), matrix_.nGenes,
                                    matrix_.nonNumbers.places, matrix_.nSamples);
  if (request_.imputeMean && road.missing.any())
    imputeMeans(matrix_, rows.value(), trainingMeans(model_));
  domainFromMatrix(rows.value());
  const GatheredSamples ordered(matrix_.samples, matrix_.nSamples, rows.value());
  const int n = matrix_.nSamples;
  if (model_.oneVsOne()) {
    VoteResult votes;
    voteSamples(model_, ordered.samples(), n, VoteRequest{request_.values, request_.probabilities},
                votes);
    road.rows = voteRows(model_, std::move(votes), request_);
    return report(std::move(road));
  }
  const StandardSVM &machine = *model_.machines.front();
  std::vector<std::int32_t> labels(static_cast<std::size_t>(n));
  std::vector<double> values;
  if (request_.values || request_.probabilities) {
    values.resize(static_cast<std::size_t>(n));
    decideSamples(machine, ordered.samples(), n, labels.data(), values.data());
  } else {
    labelSamples(machine, ordered.samples(), n, labels.data());
  }
  road.rows = signRows(machine, std::move(labels), std::move(values), request_);
  return report(std::move(road));
}

Checked<LabelledMatrix> Labelling::streamed() {
  Workers workers(request_.threads);
  StreamRun run;
  if (request_.imputeMean)
    run.fill = trainingMeans(model_);
  run.domain = startDomainCheck(stream_.nSamples());
  VoteResult votes;
  const StandardSVM &machine = *model_.machines.front();
  const Status status =
      model_.oneVsOne()
          ? voteStream(model_, request_.modelPath, stream_, workers,
                       VoteRequest{request_.values, request_.probabilities}, votes, run)
          : labelStream(machine, request_.modelPath, stream_, workers,
                        request_.values || request_.probabilities, run);
  if (!status.ok() && run.streamFailed) {
    domain_.reset();
    if (!wholeReadAffordable(stream_) || stream_.changed()) // a changed file is not read again
      return Status(status.code(), commandLine(status.cause()));
    if (Status failure = readWhole(); !failure.ok())
      return failure;
    return whole();
  }
  RoadResult road;
  road.status = status;
  road.sampleNames = stream_.sampleNames();
  road.nSamples = stream_.nSamples();
  road.nonNumbers = &stream_.nonNumbers();
  road.missing = std::move(run.missing);
  road.hasProbabilities = allSigmoids(model_);
  if (status.ok())
    road.rows = model_.oneVsOne()
                    ? voteRows(model_, std::move(votes), request_)
                    : signRows(machine, std::move(run.labels), std::move(run.values), request_);
  return report(std::move(road));
}

// A check of nSamples samples against the training data the model remembers; none when it remembers
// none or the check is turned off.
DomainCheck *Labelling::startDomainCheck(int nSamples) {
  const TrainingShape &shape = trainingShape(model_);
  domain_.reset();
  if (request_.domainCheck && !shape.empty() &&
      shape.genes.size() == static_cast<std::size_t>(model_.dim()))
    domain_.emplace(shape, nSamples);
  return domain_ ? &*domain_ : nullptr;
}

// The whole matrix's model-gene values into the check, in row order as the stream gives them.
void Labelling::domainFromMatrix(const std::vector<int> &rows) {
  DomainCheck *domain = startDomainCheck(matrix_.nSamples);
  if (domain == nullptr)
    return;
  const std::vector<int> geneOfRow = modelGeneOfRow(rows, model_.dim(), matrix_.nGenes);
  const auto n = static_cast<std::size_t>(matrix_.nSamples);
  std::vector<double> row(n);
  for (int r = 0; r < matrix_.nGenes; ++r)
    if (const int gene = geneOfRow[static_cast<std::size_t>(r)]; gene >= 0) {
      for (std::size_t s = 0; s < n; ++s)
        row[s] = matrix_.samples[s][r];
      domain->addGene(gene, row.data(), 0, n);
      domain->countGene(gene);
    }
}

// Why the model's genes could not be taken from the matrix: the matrix laid out the other way
// round, when it is, else the genes that match no row (or none).
std::string Labelling::mismatchLine(const Status &failure, const RoadResult &road) const {
  if (failure.cause().empty())
    return "";
  const std::string turned = genesAsColumnsLine(modelGenes(model_), road.sampleNames, road.nSamples);
  return turned.empty() ? failure.cause() : commandLine(turned);
}

// Samples with a missing value of a model gene are labelled NA, and one line says how many; when
// no sample is left to label, that line is the run's failure (20). Without such a sample, cells
// that are no number (of genes the model does not use) are warned of as they always were.
Status Labelling::reportMissing(const RoadResult &road) const {
  const MissingValues &missing = road.missing;
  if (!missing.any()) {
    if (road.nonNumbers->count > 0)
      warn(nonNumbersLine(*road.nonNumbers, road.sampleNames));
    return Status();
  }
  if (request_.imputeMean) {
    warn(imputedLine(missing));
    return Status();
  }
  const std::string line = missingValuesLine(missing, road.sampleNames);
  if (missing.count < static_cast<std::size_t>(road.nSamples)) {
    warn(line);
    return Status();
  }
  return Status(ERR_DATA_CORRUPTED, commandLine(line));
}

// What a labelling leaves on standard error, on either road, in this order: for a failure, the
// cells that are no number and why the genes did not match; else the samples left without a
// label, then a refusal of probabilities the model does not hold.
Checked<LabelledMatrix> Labelling::report(RoadResult &&road) {
  if (!road.status.ok()) {
    if (road.nonNumbers->count > 0)
      warn(nonNumbersLine(*road.nonNumbers, road.sampleNames));
    return Status(road.status.code(), mismatchLine(road.status, road));
  }
  if (Status failure = reportMissing(road); !failure.ok())
    return failure;
  if (request_.probabilities && !request_.probabilitiesWhenHeld && !road.hasProbabilities)
    return Status(ERR_BASE_PARAMETER,
                  commandLine("the model holds no probabilities (train it with --probability)"));
  LabelledMatrix rows = std::move(road.rows);
  if (domain_) {
    // Imputed samples are labelled, so they are judged too, on the values they were labelled by.
    DomainVerdict verdict =
        domain_->verdict(request_.imputeMean ? std::vector<unsigned char>() : road.missing.samples);
    if (verdict.count > 0)
      warn(domainLine(verdict));
    rows.outside = std::move(verdict.outside);
  }
  rows.sampleNames.assign(road.sampleNames, road.sampleNames + road.nSamples);
  if (road.missing.any() && !request_.imputeMean)
    rows.missing = std::move(road.missing.samples);
  return rows;
}

} // namespace

Checked<LabelledMatrix> labelMatrix(const LabellingRequest &request) {
  return Labelling(request).run();
}
