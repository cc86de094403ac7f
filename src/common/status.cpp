// The fixed message table of the status codes.
#include "common/status.h"

#include <array>
#include <cstdio>

namespace {

// The position in the table is the status code, so an entry inserted or removed in the middle
// shifts the text of every later code. Codes 0 and 32 hold nullptr, which means there is nothing
// to print; the one at 32 also keeps 33 to 36 at their places. The array size is fixed: a list
// longer than 37 does not compile, while a shorter one silently fills the end with nullptr.
constexpr std::array<const char *, 37> kMessages = {
    nullptr,
    "\n    Error! \n",
    "\n    Error! Unknown filter name\n",
    "\n    Error! Top cut filter : Invalid or Missing parameter.\n",
    "\n    Error! Sample Exclusion filter : Invalid or Missing parameter.\n",
    "\n    Error! Gene Exclusion filter : Invalid or Missing parameter.\n",
    "\n    Error! Sample threashold filter : Invalid or Missing parameter.\n",
    "\n    Error! Gene threashold filter : Invalid or Missing parameter.\n",
    "\n    Error! N-fold filter : Invalid or Missing parameter.\n",
    "\n    Error! Stadardization filter : Invalid or Missing parameter.\n",
    "\n    Error! Index management option is missing a parameter (Inputfiles, Outputfiles).\n",
    "\n    Error! Data Format : Unknown data format.\n",
    "\n    Error! Command line contains a lost token. Refer to syntax\n\n\n",
    "\n    Error! Invalid base parameter. Refer to syntax\n\n\n",
    "\n    Error! Out of memory.\n",
    "\n    Error! Cannot read from a file.\n",
    "\n    Error! Cannot write into a file.\n",
    "\n    Error! Internal error, cannot proceed.\n",
    "\n    Error! Cannot open input file.\n",
    "\n    Error! Cannot open output file.\n",
    "\n    Error! The given intput datafile is currupted.\n",
    "\n    Error! The given index file is currupted.\n",
    "\n    Error! The traning algorithm cannot converge to a solution. Aborting execution.\n",
    "\n    Error! The training model we are trying to save is empty.\n",
    "\n    Error! The specied SVM kernel type is unknown.\n",
    "\n    Error! Cannot create the output folder.\n",
    "\n    Error! The current LOO case is out of bounds.\n",
    "\n    Error! Gene selection : Invalid or Missing parameter.\n",
    "\n    Error! Top sel filter : Invalid or Missing parameter.\n",
    "\n    Error!  Random Number Generator Seed : Invalid or Missing parameter.\n",
    "\n    Error! The recursion algorithm is missing from the command line.\n",
    "\n    Error! The proposed gene selection exceeds the available genes.\n",
    nullptr,
    "\n    Error! The proposed learning algorithm is not allowed  in this context.\n",
    "\n    Error! The proposed learning epsilon is invalid.\n",
    "\n    Error! The proposed number of iteration is invalid.\n",
    "\n    Error! The proposed Gene selection ration is invalid.\n",
};

} // namespace

// The bound is checked first because operator[] does not check it: 36 gives the last text, 37
// gives nullptr. A negative value converted to the unsigned parameter becomes huge and also gives
// nullptr. The text is a string literal, so callers must not free it.
const char *statusMessage(std::uint32_t code) {
  return code < kMessages.size() ? kMessages[code] : nullptr;
}

// Codes without a text print nothing. fputs adds no newline, so the line breaks come from the
// table entries themselves, and a percent sign in a text would be printed as it stands.
void printStatus(std::uint32_t code) {
  if (const char *message = statusMessage(code))
    std::fputs(message, stdout);
}
