/*
 * Notes SIGINT, SIGTERM and SIGHUP only while an InterruptibleRun exists; each such object raises
 * g_runs and lowers it again on destruction. A noted signal waits in g_pending for
 * CheckInterrupted and PendingInterrupt, and g_flag mirrors it for threads that poll an atomic.
 */
#include "platform/Interrupt.h"

#include <csignal>
#include <initializer_list>

namespace gavlin {

namespace {

volatile std::sig_atomic_t g_pending = 0;
volatile std::sig_atomic_t g_runs = 0;
std::atomic<bool> g_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnSignal(int sig) {
    if (g_runs > 0) {
        g_pending = sig;
        g_flag.store(true);
        return;
    }
    // With no run open, the default action is restored and the signal raised again, so the process
    // ends as that signal would end it.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by a noted signal resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

InterruptibleRun::InterruptibleRun() {
    g_runs = g_runs + 1;
}
InterruptibleRun::~InterruptibleRun() {
    g_runs = g_runs - 1;
}

void CheckInterrupted() {
    if (g_pending != 0) throw Interrupted{static_cast<int>(g_pending), {}};
}

int PendingInterrupt() {
    return static_cast<int>(g_pending);
}

void ClearInterrupt() {
    g_pending = 0;
    g_flag.store(false);
}

const std::atomic<bool>& InterruptFlag() {
    return g_flag;
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

}  // namespace gavlin
