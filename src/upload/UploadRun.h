#pragma once
// One upload from the log-on to the log-off, in the steps the FTP window shows:
// connect, change to the server directory, send each file, delete what Gavlin
// put there earlier and is gone here, disconnect. The command line runs the
// steps back to back; the window runs each off its own thread and waits a
// second between them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/FtpClient.h"
#include "upload/UploadPlan.h"

namespace gavlin {

struct UploadOptions {
    bool changedOnly = false;
    // With changedOnly: list the server directory once and also send every
    // file that is missing there or has another size.
    bool verify = false;
    // Log-ons that share the files (the window keeps one).
    int connections = 1;
    // An action that fails for a reason that may pass (a dropped connection,
    // no answer in time, "421") is tried again this many times, after a pause
    // that starts at retryDelay and doubles each time.
    int retries = 3;
    std::chrono::milliseconds retryDelay = DefaultRetryDelay();
    // Two seconds, or GAVLIN_RETRY_DELAY_MS.
    static std::chrono::milliseconds DefaultRetryDelay();
};

// Whether a remote name is one of the temporary names an upload uses
// (".gavlin-NAME.part"): such a file left on the server by an upload that was
// cut off is removed by the next one.
bool IsTemporaryName(const std::string& remoteName);

// The temporary name a file goes up under before it is renamed over the page.
std::string TemporaryName(const std::string& remoteName);

// What an upload does in the server directory, done once with a small file
// of its own (".gavlin-check"): store it under its temporary name, rename it,
// delete it. ftp is logged on and in the server directory (where: its name
// for the operator). Returns what worked; a refusal throws std::runtime_error
// with the server's words and what to ask of the host.
inline const char* const kCheckFileName = ".gavlin-check";
std::string CheckServerWrites(FtpClient& ftp, const std::string& where);

// Names and sizes of the plain files in a directory listing (MLSD lines, or
// the long form of LIST); other lines are skipped.
std::vector<std::pair<std::string, long long>> ParseListing(const std::string& listing);

// With --verify: the files left out as unchanged that the server's listing
// of the upload directory lacks, or holds with another size.
std::vector<UploadPlan::Put> MissingOnServer(const std::vector<UploadPlan::Put>& unchanged, const std::string& listing);

class UploadRun {
public:
    enum class State { None, Connect, ChangeDir, PutFiles, DeleteFiles, Disconnect, Done };
    enum class Outcome { Completed, Busy, Failed };
    // Receives each status text; called on the thread that runs Advance (with
    // several connections, on theirs, one call at a time).
    using StatusSink = std::function<void(const std::string&)>;

    // settings must have passed CheckUpload.
    UploadRun(std::filesystem::path appDir, UploadSettings settings, UploadOptions options, StatusSink status,
              FtpTimeouts timeouts = {});
    ~UploadRun();
    UploadRun(const UploadRun&) = delete;
    UploadRun& operator=(const UploadRun&) = delete;

    // Enters the next step and reports its status text. Quick: no file is read
    // and nothing goes to the server. After a failure outside connecting the
    // next step is the disconnection; after the disconnection, Done.
    void Advance();
    // Carries out the current step; blocks until it has ended, or until cancel
    // is set (the transfer is then abandoned at once). Busy: the client was
    // busy and nothing started; the same step may be performed again.
    Outcome Perform(const std::atomic<bool>& cancel);

    State state() const { return state_; }
    // "CONNECT", "CHANGEDIR", "PUTFILES", "DELETEFILES", "DISCONNECT"; empty before the start.
    const char* StateName() const;
    bool failed() const { return !error_.empty(); }
    // The text of the failure ("AsyncError: ..." or a file error).
    const std::string& error() const { return error_; }
    // One-line warnings (a refused rename) not yet taken.
    std::vector<std::string> TakeWarnings();

    // The pages the server refused in this upload, each with its reply line;
    // the others went on. The manifest does not claim them, so the next
    // upload of changed files tries them again.
    struct Refusal {
        std::string name, reply;
    };
    const std::vector<Refusal>& refused() const { return refused_; }
    // One line a refused page: "Refused by the server: NAME: REPLY".
    std::vector<std::string> RefusalLines() const;

    std::size_t sent() const { return sent_; }
    std::size_t deleted() const { return deleted_; }
    // Old files a full upload leaves on the server (known once connected).
    std::size_t leftOnServer() const { return prepared_ ? prepared_->plan.leftOnServer.size() : 0; }
    // Files to send (known once connected); the number of the file being sent (from 1).
    std::size_t fileCount() const { return puts_.size(); }
    std::size_t fileNumber() const { return putIndex_; }
    // Bytes of the file being sent and of those after it.
    long long bytesLeft() const;
    // The size of the file being sent (0 when none).
    long long currentFileSize() const {
        return putIndex_ > 0 && putIndex_ <= puts_.size() ? puts_[putIndex_ - 1].size : 0;
    }
    // How it went: "3 files sent, 1 deleted, 1 refused", or the error.
    std::string EndLine() const;
    // The summary of the command and the window alike: "upload: 3 sent, 1 deleted, 1 refused".
    std::string SummaryLine() const;

    // The first connection's client (for tests); null before connecting.
    FtpClient* client() const { return clients_.empty() ? nullptr : clients_.front().get(); }

private:
    Outcome fail(std::string text);
    bool step(FtpClient& ftp, FtpClient::Start started, FtpEvent& event, const std::atomic<bool>& cancel);
    // step, and again after a pause while the failure is one that may pass; busy (if given)
    // tells that the client was busy and nothing started.
    bool persist(FtpClient& ftp, const std::function<FtpClient::Start()>& start, FtpEvent& event,
                 const std::atomic<bool>& cancel, bool* busy = nullptr);
    // The pause before another try; false when cancel came meanwhile.
    bool pause(int tries, const std::atomic<bool>& cancel);
    // Logs ftp on and changes to the server directory, each with its retries.
    bool logOn(FtpClient& ftp, FtpEvent& event, const std::atomic<bool>& cancel, bool* busy = nullptr);
    Outcome prepare();
    // Lists the server directory: removes the temporary files a cut-off upload
    // left there and, with verify, adds what the server lacks.
    Outcome list(const std::atomic<bool>& cancel);
    enum class PutResult { Sent, Refused, Failed, Busy };
    // Sends one file on ftp; after a failure its text is in failure.
    PutResult put(FtpClient& ftp, const UploadPlan::Put& p, const std::atomic<bool>& cancel, std::string& failure);
    Outcome putAll(const std::atomic<bool>& cancel);
    void report(const std::string& text);

    std::filesystem::path appDir_;
    UploadSettings settings_;
    UploadOptions options_;
    StatusSink status_;
    FtpTimeouts timeouts_;

    State state_ = State::None;
    std::optional<PreparedUpload> prepared_;
    std::vector<UploadPlan::Put> puts_;
    std::size_t putIndex_ = 0;     // puts_ taken so far
    std::size_t deleteIndex_ = 0;  // deletes taken so far
    std::size_t sent_ = 0, deleted_ = 0;
    std::string error_;
    bool renameRefused_ = false;
    std::once_flag marked_;  // the files to send are marked as unknown in the manifest
    bool parallel_ = false;  // the current step sends the remaining files over every connection
    std::vector<std::unique_ptr<FtpClient>> clients_;
    std::mutex mutex_;  // the counts, the warnings and the status sink, with several connections
    std::vector<std::string> warnings_;
    std::vector<Refusal> refused_;
};

}  // namespace gavlin
