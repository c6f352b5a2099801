#pragma once
// SFTP over OpenSSH's own client: one `ssh -s host sftp` process a
// connection carries the SFTP requests this class makes. OpenSSH then does
// everything about SSH as its users have set it up: ~/.ssh/config (aliases,
// HostName, Port, User, IdentityFile), the agent, every key type with
// rsa-sha2 signatures, hashed known_hosts. Passwords and key passphrases
// reach it through SSH_ASKPASS, a small script that asks this process over a
// private pipe. The requests of a file go out together (its writes many at a
// time), so a page costs three round trips and a large file streams.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
    struct Packet {
        unsigned char type = 0;
        std::string body;  // after the type and the request id
    };
    enum class Lost { No, Ended, Abandoned, TimedOut };
    std::uint32_t request(unsigned char type, const std::string& payload);
    // Moves bytes both ways once (up to 50 ms); false once the connection is lost.
    bool pump(const Stop& stop);
    std::optional<Packet> await(std::uint32_t id, const Stop& stop);
    // A STATUS reply as ok, or its text; "" when fine.
    std::optional<std::string> statusError(const std::optional<Packet>& reply, unsigned* code = nullptr);
    FtpEvent lostEvent(const std::string& what);
    void answerAsk();
    void kill();
    std::string absolute(const std::string& dir) const;
    std::string remotePath(const std::string& name) const;

    FtpTimeouts timeouts_;
    std::string host_, user_, secret_;
    std::string privateDir_;  // 0700: the askpass script and its pipes
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1, ask_ = -1;
    std::string toServer_, fromServer_, diagnostics_, askBuffer_;
    std::size_t sentBytes_ = 0;  // of toServer_, written already
    std::size_t chunk_ = 32768;  // bytes a write request carries
    std::map<std::uint32_t, Packet> replies_;
    std::uint32_t nextId_ = 1;
    Lost lost_ = Lost::No;
    std::chrono::steady_clock::time_point lastSign_;
    bool posixRename_ = false;
    std::string loginDir_, currentDir_;
    std::string triedPrompts_;  // prompts answered once already, "\n"-separated
    std::string declinedKey_;   // a key whose passphrase nobody gave
};

}  // namespace gavlin
