#pragma once
// Ends a server a test started: SIGTERM, up to five seconds to go, then SIGKILL.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace gavlin::test {

inline void StopChild(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace gavlin::test
