// SIGTERM and SIGINT end the helper the way the end of input does, with its
// spill files removed. They are taken by a thread of their own with sigwait,
// so that the exit runs as ordinary code, not inside a signal handler.
#pragma once

#include <functional>

namespace ck {

// Blocks both signals in the calling thread and in every thread it starts
// from then on; call before any other thread exists.
void blockTerminationSignals();

// Starts a thread that waits for either signal and then calls `onSignal` once.
void watchTerminationSignals(std::function<void()> onSignal);

}  // namespace ck
