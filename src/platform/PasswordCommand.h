#pragma once
// A password (or an OAuth2 token) taken from a command's output, the way
// msmtp's passwordeval and isync's PassCmd do it: the command runs under
// /bin/sh with no input, and the first line it prints is the secret.
#include <stdexcept>
#include <string>

namespace gavlin {

class PasswordCommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws PasswordCommandError, naming the command and the cause (it could not
// start, ended with a failure status and what it wrote to standard error,
// printed nothing, or gave no answer within timeoutSeconds and was stopped).
std::string RunPasswordCommand(const std::string& command, int timeoutSeconds = 60);

}  // namespace gavlin
