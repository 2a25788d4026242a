// The way out of the process, in an order that keeps every reply true: no
// reply may be written once spill files start to disappear, or a push still
// copying one would report a note as failed that was fine.
#pragma once

#include <functional>

#include "host/line_writer.h"

namespace ck {

struct ExitSteps {
  LineWriter* output;
  std::function<void()> removeSpillFiles;
  std::function<void()> endProcess;
};

// Holds the output for good, then removes the spill files, then ends.
void runExitSequence(const ExitSteps& steps);

}  // namespace ck
