#pragma once
// The operations of the daily round (retrieve, maintenance, the pages, upload,
// send) as one call each, for a command, a window and the round alike: each
// reports its lines through the sinks it is given and returns what it did as
// a value (its summary line and, when it failed, the Failure), never as text
// for the caller to pick apart.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "html/PageGenerators.h"
#include "platform/Failure.h"
#include "platform/Reporting.h"
#include "upload/UploadRun.h"

namespace gavlin {

// Where an operation's lines go. status: the lines the window's status box or
// label shows (standard output); problems: errors and warnings (standard
// error); info: texts that only inform ("No Auctions Found!"; standard error,
// silenced by -q).
struct OperationIO {
    std::filesystem::path dir;
    StatusLog& status;
    StatusLog& problems;
    StatusLog& info;
    ProgressSink& progress;
    Messenger& messenger;
    // A window's Cancel; the command line's signals come through the interrupt flag.
    const std::atomic<bool>* cancel = nullptr;
};

struct OperationResult {
    enum class End { Done, Failed, Stopped };
    End end = End::Done;
    int signal = 0;       // Stopped: the signal that stopped it
    std::string summary;  // "send: 14 sent, 1 set aside"; empty: "NAME: finished" or "NAME: failed"
    std::optional<Failure> failure;
    std::vector<std::string> warnings;  // what went wrong without failing the run (notices set aside)

    bool ok() const { return end == End::Done; }
    // The command line's exit status: 0, 1, or 128 + the signal.
    int exitStatus() const { return end == End::Done ? 0 : end == End::Stopped && signal ? 128 + signal : 1; }
};

// Log-ons that share the files of an upload from the command line or the round.
inline constexpr int kDefaultUploadConnections = 4;

// A failure as the problem lines the command line prints and gavlin.log keeps:
// what failed; "gavlin: " and why; what to do.
void ReportFailure(StatusLog& problems, const Failure& failure);

// How an upload run ended, as a value: its summary ("; failed" after an error
// or a refused page) and the failure. For the command and the FTP window alike.
OperationResult UploadResult(const UploadRun& run);

// Connect of the retrieval window.
OperationResult RetrieveOperation(const OperationIO& io);
// Connect of the send window; a notice set aside is a warning, not a failure.
OperationResult SendOperation(const OperationIO& io);
// Run System Maintenance. A signal undoes the run and passes on as Interrupted.
OperationResult MaintenanceOperation(const OperationIO& io);
// One of the page commands of the HTML menu.
OperationResult PagesOperation(const OperationIO& io, PageCommand command);
// FTP Files with the configured settings (the window's boxes hold them too).
OperationResult UploadOperation(const OperationIO& io, const UploadOptions& options);

}  // namespace gavlin
