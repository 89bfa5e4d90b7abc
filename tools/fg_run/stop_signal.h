// SIGINT and SIGTERM ask a run to stop rather than end the process: the
// run stops reading, finishes the rows it has read, writes whole lines
// only, prints its summary and exits 128 + the signal's number.
//
// The handler only records the signal; the reader looks at it between
// reads. It is installed for the first signal only: a second one ends the
// process as the signal would by default, for a run that does not stop
// soon enough.
#ifndef TOOLS_FG_RUN_STOP_SIGNAL_H_
#define TOOLS_FG_RUN_STOP_SIGNAL_H_

#include <atomic>

namespace fg_run {

// Installs the handler for SIGINT and SIGTERM, unless the signal is
// ignored (then it stays ignored).
void InstallStopHandler();

// The signal that asked the run to stop, or 0.
int StopSignalReceived();

// The flag the handler sets: the signal's number, or 0.
const std::atomic<int>& StopFlag();

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_STOP_SIGNAL_H_
