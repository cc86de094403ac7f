// norrigan ModelFile InputFile ResultFile: labels expression samples with a trained SVM model.
#include "cli/status.h"
#include "common/status.h"

int main() {
  printStatus(ERR_BASE_PARAMETER);
  return ERR_BASE_PARAMETER;
}
