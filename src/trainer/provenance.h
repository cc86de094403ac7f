// What a model written by the training command records of its training (model/provenance.h),
// worked out from the request and the setup the model was trained with, so that the training flow
// fills it in at one place.
#pragma once

#include <optional>

#include "model/provenance.h"
#include "trainer/evaluation.h"
#include "trainer/workflow.h"

// The grid's row as the model records it (the row of a setting that succeeded).
GridChoice gridChoiceOf(const GridRow &row);

// The provenance of a model trained with setup for request: "norrigan-train" and request.version;
// the settings: the kernel and each parameter as the model stores it, C, every option of
// machine/options.h whose value (as the machine takes it) differs from the table's default,
// probability 1 with --probability, select N with --select and
// class-weight (balanced, or NAME=W,...) with --class-weight; for a gaussian kernel how its width
// was chosen; and grid, the grid's choice when --grid made it. Empty for a model trained from an
// example file, which stays byte for byte what earlier versions wrote.
ModelProvenance trainingProvenance(const TrainingRequest &request, const MachineSetup &setup,
                                   const std::optional<GridChoice> &grid = std::nullopt);
