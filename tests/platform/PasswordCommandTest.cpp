#include <gtest/gtest.h>

#include "platform/PasswordCommand.h"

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
