#pragma once
// SIGINT, SIGTERM and SIGHUP during a journalled run: the handler only notes
// the signal; the run stops at its next check, undoes itself and the command
// ends with 128 + the signal's number. A signal that comes after the run's
// commit stops nothing: the run is complete, and the command says so and
// keeps its own status. Outside a run the signal acts as usual.
#include <atomic>
#include <string>

namespace gavlin {

// Thrown by CheckInterrupted; deliberately not a std::exception, so that the
// handlers for file errors let it pass through to the command.
struct Interrupted {
    int signal;
    std::string notUndone;  // what the run's undo could not undo, if anything
};

// Installs the handlers (the command line does this once).
void InstallInterruptHandlers();

// While one exists, the signals above are only noted.
class InterruptibleRun {
public:
    InterruptibleRun();
    ~InterruptibleRun();
    InterruptibleRun(const InterruptibleRun&) = delete;
    InterruptibleRun& operator=(const InterruptibleRun&) = delete;
};

// Throws Interrupted when one of the signals has come.
void CheckInterrupted();

// The signal noted, or 0.
int PendingInterrupt();

// Forgets the signal noted, for a command that has reported its own stop.
void ClearInterrupt();

// Set when one of the signals is noted: for work that stops itself at once
// (a transfer abandons its connection), any thread.
const std::atomic<bool>& InterruptFlag();

// "SIGINT", "SIGTERM", "SIGHUP" (the signals a run stops for), else "signal".
const char* SignalName(int sig);

}  // namespace gavlin
