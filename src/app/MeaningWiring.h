#pragma once

#include "context/MeaningWorker.h"

namespace blumo {

// The meaning worker on this computer: the sentence model shipped in the data folder, and the
// idea vectors kept in the jar's file in the app folder.
MeaningWorker::Parts linuxMeaningParts();

} // namespace blumo
