// The result of the command: one "name<TAB>label<LF>" line per sample. The label is 1, -1 or 0, or
// for a model with class names the positive or negative class's name (0 stays 0). With decision
// values a third column holds each sample's value, the shortest text that reads back as the same
// double: "name<TAB>label<TAB>value<LF>". Class probabilities follow as further columns, one per
// class in the model's class order, in the same shortest form. With values and a model that
// remembers its training data, a last column says whether the sample lies outside it. A result
// with any column beyond the label opens with a line naming every column, so a reader never has
// to guess which probability belongs to which class.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure.h"

struct LabelledMatrix;
struct Options;

// What the lines hold besides the sample name and its label; every pointer may be null.
struct ResultColumns {
  // The names written for labels 1 and -1; with classIndices, the name of each class, and each
  // label is an index into them.
  const char *const *classNames = nullptr;
  bool classIndices = false;
  const double *values = nullptr; // valueColumns per sample
  int valueColumns = 1;
  const double *probabilities = nullptr; // probabilityColumns per sample
  int probabilityColumns = 0;
  // Per sample, or null: 1 for a sample that cannot be judged (a value of a model gene is
  // missing); its label and every value and probability column read NA.
  const unsigned char *missing = nullptr;
  // Per sample, or null: 1 for a sample outside the model's training data; with values, a last
  // column says "outside" or "ok" ("NA" for a sample that cannot be judged).
  const unsigned char *outside = nullptr;
  // The first line, without its LF (resultHeader), or null for none.
  const char *header = nullptr;
};

// The line that names the columns a labelled matrix's result holds with values and/or
// probabilities shown: "sample", "label", then "value" (two classes) or one "A vs B" per pair in
// the model's pair order, one column per class named as its labels are written, and "domain" when
// the domain check's column is written. Empty when only labels are shown (no header is written).
std::string resultHeader(const LabelledMatrix &rows, bool values, bool probabilities);

// Written as an OutputFile (mode 0600), so the path holds either its old content or every line.
// STATUS_OK, ERR_OPEN_OUTPUT when the file cannot be created, ERR_FILE_WRITE when a write, the
// flush to disk, the close or the final rename fails (the old file then stays as it was).
int writeResultFile(const char *path, const char *const *names, const std::int32_t *labels,
                    int nSamples, const ResultColumns &columns = {});

// The same lines written to an open descriptor (standard output for "-"); STATUS_OK or
// ERR_FILE_WRITE.
int writeResultLines(int fd, const char *const *names, const std::int32_t *labels, int nSamples,
                     const ResultColumns &columns = {});

// The command's result: the lines of a labelled matrix (predict/labelling.h) to the options' result
// path, or to standard output for "-", with the values and probabilities the options ask for (rows
// may hold more, computed for an evaluation). Refused before anything is written when the path is the
// model or the matrix, which the run would destroy. The failure's cause is the line standard error
// shows for it.
Status writeResult(const Options &options, const LabelledMatrix &rows);
