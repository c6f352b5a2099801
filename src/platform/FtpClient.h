#pragma once
// An FTP client that works in the background: each action returns at once and
// its outcome arrives later as an event. One worker thread owns one libcurl
// handle, so one connection and one log-on serve every action until
// Disconnect.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace gavlin {

struct FtpTimeouts {
    long connectSeconds = 30;   // TCP, TLS and log-on
    long responseSeconds = 60;  // the server's answer to one command
    long stallSeconds = 60;     // a transfer that moves no byte for this long fails
};

struct FtpEvent {
    enum class Kind { Completed, Failed } kind = Kind::Completed;
    int code = 0;       // libcurl's code on failure
    std::string text;   // what went wrong, for the operator: the server, the step, the cause
    std::string reply;  // on failure: the server's last reply line to the action, if it gave one
    // On failure: worth another try (the connection dropped, no answer in time, or "421"
    // for a server that is busy for now); the connection is then gone.
    bool transient = false;
    // On failure: the server answered the action itself with a refusal (a
    // "550" to a STOR): about this file, not the connection or the log-on.
    bool refused = false;
    std::string listing;         // ListDir: the server's lines, as sent
    bool renameRefused = false;  // PutFile with a temporary name: the file is up, the rename was refused
};

// Where a host box points. A plain name (or name:port) is plain FTP, port 21
// by default. "ftps://host[:port]" is TLS from the first byte (port 990 by
// default); "ftp://host[:port]" must switch to TLS with AUTH TLS and never
// falls back to clear text. "sftp://host[:port]" is SFTP over SSH through
// OpenSSH's client, with the user's ~/.ssh/config, keys and agent (a host may
// be a Host alias there); the password, when given, answers a password or a
// key's passphrase; the server's key must be in ~/.ssh/known_hosts.
struct FtpServer {
    enum class Security { None, Explicit, Implicit, Ssh } security = Security::None;
    std::string url;  // scheme://host:port, no path
};
// Empty when the text is not a host, a host:port or such a URL.
std::optional<FtpServer> ParseFtpHost(const std::string& host);

class FtpClient {
public:
    // wake runs on the worker thread each time an event is queued (for a window:
    // post a call to its own thread); the owner then takes the events.
    explicit FtpClient(std::function<void()> wake = {}, FtpTimeouts timeouts = {});
    // Abandons whatever runs (a transfer stops at once) and joins the worker.
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void setHost(std::string host) { host_ = std::move(host); }
    void setUser(std::string user) { user_ = std::move(user); }
    void setPassword(std::string password) { password_ = std::move(password); }

    // Each action starts in the background and returns Started, or returns Busy
    // (and starts nothing) while an earlier action runs or its event waits to be taken.
    enum class Start { Started, Busy };
    Start Connect();
    // Relative to the log-on directory unless it begins with "/".
    Start ChangeDir(const std::string& remoteDir);
    // Stores a regular local file (a symbolic link is refused) under remoteName
    // in the current remote directory. With a temporary name the file goes up
    // under that name and is renamed over remoteName once complete, so the old
    // file stays whole until then; a refused rename fails with
    // CURLE_QUOTE_ERROR (the temporary file then holds the new content).
    Start PutFile(const std::filesystem::path& localFile, const std::string& remoteName,
                  const std::string& temporaryName = {});
    // The current remote directory's listing (MLSD, else LIST) in the event.
    Start ListDir();
    Start DeleteFile(const std::string& remoteName);
    // Ends the session with QUIT.
    Start Disconnect();

    std::optional<FtpEvent> TakeEvent();
    // Blocks until an event arrives.
    FtpEvent WaitEvent();
    // For a caller that waits for each action (the command line's checks and
    // looks): the action's event once it completed; a busy client or a failed
    // action throws std::runtime_error with the client's text.
    FtpEvent Finish(Start started);
    bool busy() const;

    // Bytes of the file being sent so far (for progress; any thread).
    std::int64_t bytesSent() const;

    // While *flag is set, whatever runs stops at once and fails as abandoned
    // (the connection is then dropped); null: no such flag. Any thread.
    void setCancel(const std::atomic<bool>* flag);

private:
    struct Action {
        enum class Kind { Connect, ChangeDir, Put, Delete, Disconnect, List } kind;
        std::string host, user, password, remote;
        std::filesystem::path local;
        std::string temporary;
    };
    Start post(Action action);
    void run();
    FtpEvent perform(const Action& a);
    // The operator's text of a failed action: the server, the step and the
    // file, and the server's own reply line or what became of the connection.
    std::string Explain(const Action& a, int rc, const std::string& reply, const std::string& curlText,
                        bool renameRefused) const;
    FtpEvent performSsh(const Action& a);
    // Runs the handle as set up to its end (a libcurl code); abandoned when the owner quit meanwhile.
    int transfer(bool& abandoned);

    struct Worker;
    std::function<void()> wake_;
    FtpTimeouts timeouts_;
    std::string host_, user_, password_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Action> pending_;
    std::deque<FtpEvent> events_;
    bool working_ = false;  // an action is pending or running, or its event untaken
    bool quit_ = false;
    const std::atomic<bool>* cancel_ = nullptr;
    Worker* worker_ = nullptr;  // owned by the thread; reached under mutex_ to wake it
    std::thread thread_;
};

}  // namespace gavlin
