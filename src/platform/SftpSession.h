#pragma once
// SFTP through OpenSSH's own client: one `sftp` process a connection, driven
// one command at a time through its standard input. OpenSSH then does
// everything about SSH as its users have set it up: ~/.ssh/config (aliases,
// HostName, Port, User, IdentityFile), the agent, every key type with
// rsa-sha2 signatures, hashed known_hosts. Passwords and key passphrases
// reach it through SSH_ASKPASS, a small script that asks this process over a
// private pipe.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/FtpClient.h"

namespace gavlin {

// Asks the operator for a key's passphrase (the prompt names the key); empty
// when they decline. Called on an upload's worker thread. The window sets one
// at its start; without it (the command line) a key asks only the agent or
// the account's password.
using SshPassphraseAsker = std::function<std::optional<std::string>(const std::string& prompt)>;
void SetSshPassphraseAsker(SshPassphraseAsker asker);

class SftpSession {
public:
    // Whether the whole action must stop at once (cancel, or the owner quits).
    using Stop = std::function<bool()>;

    explicit SftpSession(FtpTimeouts timeouts);
    // Ends the process (and its ssh) at once.
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    // host: the host box's text ("sftp://name[:port]"); a blank user leaves the
    // user to ~/.ssh/config or the local name. The secret answers a password
    // prompt, else a key's passphrase prompt (each once).
    FtpEvent Connect(const std::string& host, const std::string& user, const std::string& secret, const Stop& stop);
    // Relative to the log-on directory; "~" and "~/dir" name it too.
    FtpEvent ChangeDir(const std::string& dir, const Stop& stop);
    FtpEvent Put(const std::filesystem::path& local, const std::string& remote, const std::string& temporary,
                 std::atomic<std::int64_t>& sent, const Stop& stop);
    FtpEvent Delete(const std::string& name, const Stop& stop);
    // Long listing ("-rw-r--r-- ... size month day time name") of the current directory.
    FtpEvent List(const Stop& stop);
    FtpEvent Disconnect();

private:
    struct Result {
        bool ended = false;      // the process is gone (connection lost, or log-on failed)
        bool abandoned = false;  // stopped by the caller
        bool timedOut = false;
        std::string output;  // standard output's lines
        std::string errors;  // the error lines ("\r\n"-ended: OpenSSH's log)
    };
    Result command(const std::string& line, const Stop& stop, const std::string& watchedFile = {},
                   std::atomic<std::int64_t>* sent = nullptr);
    Result collect(const Stop& stop, const std::string& watchedFile, std::atomic<std::int64_t>* sent);
    void answerAsk();
    FtpEvent failure(const Result& r, const std::string& what);
    void kill();
    std::string absolute(const std::string& dir) const;

    FtpTimeouts timeouts_;
    std::string host_, user_, secret_;
    std::string privateDir_;  // 0700: the askpass script, its pipes, the link to the file being sent
    int pid_ = -1;
    int in_ = -1, out_ = -1, ask_ = -1;
    std::string buffer_, askBuffer_;
    std::string loginDir_, currentDir_;
    std::string triedPrompts_;  // prompts answered once already, "\n"-separated
    std::string declinedKey_;   // a key whose passphrase nobody gave
};

}  // namespace gavlin
