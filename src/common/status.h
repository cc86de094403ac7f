// Status codes: 0 is success, every other value a failure. Codes travel up unchanged; only a
// command prints them, once per run, with printStatus. statusMessage gives the fixed text of a
// code.
#pragma once

#include <cstdint>

enum StatusCode : int {
  STATUS_OK = 0,
  ERR_UNSPECIFIED = 1,
  ERR_UNKNOWN_FILTER = 2,
  ERR_TOP_CUT_FILTER = 3,
  ERR_SAMPLE_EXCLUSION_FILTER = 4,
  ERR_GENE_EXCLUSION_FILTER = 5,
  ERR_SAMPLE_THRESHOLD_FILTER = 6,
  ERR_GENE_THRESHOLD_FILTER = 7,
  ERR_NFOLD_FILTER = 8,
  ERR_STANDARDIZATION_FILTER = 9,
  ERR_INDEX_OPTION = 10,
  ERR_UNKNOWN_DATA_FORMAT = 11,
  ERR_LOST_TOKEN = 12,
  ERR_BASE_PARAMETER = 13,
  ERR_OUT_OF_MEMORY = 14,
  ERR_FILE_READ = 15,
  ERR_FILE_WRITE = 16,
  ERR_INTERNAL = 17,
  ERR_OPEN_INPUT = 18,
  ERR_OPEN_OUTPUT = 19,
  ERR_DATA_CORRUPTED = 20,
  ERR_INDEX_CORRUPTED = 21,
  ERR_NO_CONVERGENCE = 22,
  ERR_EMPTY_MODEL = 23,
  ERR_UNKNOWN_KERNEL = 24,
  ERR_OUTPUT_FOLDER = 25,
  ERR_LOO_CASE = 26,
  ERR_GENE_SELECTION = 27,
  ERR_TOP_SEL_FILTER = 28,
  ERR_RNG_SEED = 29,
  ERR_NO_RECURSION = 30,
  ERR_SELECTION_EXCEEDS_GENES = 31,
  ERR_LEARNING_ALGORITHM = 33,
  ERR_LEARNING_EPSILON = 34,
  ERR_ITERATION_COUNT = 35,
  ERR_SELECTION_RATIO = 36,
};

// The message of a code, or nullptr for codes without one (0, 32, and everything above 36).
const char *statusMessage(std::uint32_t code);

// Writes the message of a code to the buffered standard output exactly as the table holds it (no
// code number, no extra line break, no flush). Codes without a message print nothing.
void printStatus(std::uint32_t code);
