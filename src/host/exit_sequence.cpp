/*
 * Runs the exit steps strictly in order on the calling thread.
 */
#include "host/exit_sequence.h"

namespace ck {

void runExitSequence(const ExitSteps& steps) {
  steps.output->holdForGood();
  steps.removeSpillFiles();
  steps.endProcess();
}

}  // namespace ck
