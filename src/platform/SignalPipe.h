// The process's signal self-pipe: a signal handler may do almost nothing, so the handler installed
// here only writes a byte into a pipe, and ordinary code (a thread, an event loop) reads the other
// end. One pipe per process; the calls may come from any thread.
#pragma once

#include <initializer_list>

namespace ovrano {

// Makes the pipe (on the first call) and routes the given signals to it (SA_RESTART). False when the
// pipe cannot be made; then no handler is installed.
bool RouteSignalsToPipe(std::initializer_list<int> signalNumbers);

// The read end, non-blocking, for an event loop to watch; -1 before RouteSignalsToPipe succeeded.
int SignalPipeReadFd();

// Writes a byte as a routed signal does, to wake the reader from ordinary code.
void WakeSignalPipe();

// Waits until the pipe holds a byte, then takes every byte there. Returns the number of the first
// signal taken, 0 when only wakes were there; at once, with 0, before RouteSignalsToPipe succeeded.
int WaitForSignalPipe();

// Takes every byte there without waiting; the number of the first signal taken, or 0.
int DrainSignalPipe();

} // namespace ovrano
