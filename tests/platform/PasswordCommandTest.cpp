#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "platform/PasswordCommand.h"
#include "support/TempDir.h"

using namespace gavlin;

namespace {

std::string Failure(const std::string& command, int timeout = 60) {
    try {
        RunPasswordCommand(command, timeout);
    } catch (const PasswordCommandError& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

TEST(PasswordCommand, TheFirstLineOfTheOutputIsThePassword) {
    EXPECT_EQ(RunPasswordCommand("printf 'p@ss word\\r\\nignored\\n'"), "p@ss word");
    EXPECT_EQ(RunPasswordCommand("echo noise >&2; echo secret"), "secret");
    // No input: a command that reads one does not wait for the operator.
    EXPECT_EQ(RunPasswordCommand("read x || echo eof"), "eof");
}

TEST(PasswordCommand, FailuresNameTheCommandAndTheCause) {
    EXPECT_EQ(Failure("echo 'gpg: decryption failed' >&2; exit 2"),
              "The password command \"echo 'gpg: decryption failed' >&2; exit 2\" failed (exit status 2): gpg: "
              "decryption failed");
    EXPECT_EQ(Failure("true"), "The password command \"true\" printed no password.");
    EXPECT_EQ(Failure("/nonexistent/helper"),
              "The password command \"/nonexistent/helper\" failed (exit status 127): /bin/sh: 1: "
              "/nonexistent/helper: not found");
    EXPECT_EQ(Failure("   "), "No password command is set.");
    // A command that hangs (waiting for a pinentry, say) is stopped with its children.
    EXPECT_EQ(Failure("sleep 30 | cat", 1),
              "The password command \"sleep 30 | cat\" gave no answer for 1 seconds and was stopped.");
}

// A command that leaves a child behind holding its output (an agent it
// started, say) has answered when it exits: the child's open pipe does not
// hold the answer back until the time-out.
TEST(PasswordCommand, TheCommandsExitEndsTheWaitWhenAChildKeepsItsOutputOpen) {
    gavlin::test::TempDir d;
    // A child that keeps the command's output open for 30 s and notes its pid.
    const std::string linger = "(sleep 30 & echo $! >> '" + (d / "pids").string() + "')";
    struct Case {
        std::string command;
        std::string answer;  // the password, or the failure's text
    };
    const Case cases[] = {
        {linger + "; echo pw", "pw"},
        {linger + " 2>/dev/null; printf 'token\\nmore\\n'", "token"},
        {linger + "; echo 'no such key' >&2; exit 3",
         "The password command \"" + linger + "; echo 'no such key' >&2; exit 3\" failed (exit status 3): no such key"},
        {linger + "; true", "The password command \"" + linger + "; true\" printed no password."},
    };
    for (const Case& c : cases) {
        std::string got;
        try {
            got = RunPasswordCommand(c.command, 5);
        } catch (const PasswordCommandError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.answer) << c.command;
    }
    // The children are the command's business; these are the test's.
    std::istringstream pids(d.read("pids"));
    for (pid_t pid; pids >> pid;) ::kill(pid, SIGKILL);
}
