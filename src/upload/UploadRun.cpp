/*
 * Runs one FTP upload as a state machine. Advance moves state_ to the next step and reports its
 * status text, and Perform then carries that step out on the FtpClient connections. Connect
 * prepares the plan and logs on; the folder listing, taken after the log-on or after the directory
 * change, clears leftover temporary files. Each PutFiles step sends one file, or every remaining
 * file over several connections when parallel_ is set. DeleteFiles removes one old file, and
 * Disconnect flushes the manifest and logs off. Calls must alternate Advance then Perform, and
 * every server action retries passing failures through persist.
 */
#include "upload/UploadRun.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/FileError.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Files(1) gives "1 file" and Files(3) gives "3 files".
std::string Files(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace

// Only a whole base-10 number of zero or more is used: "500" gives 500 ms, while "5s" stops strtol
// at 's' and a negative value fails the check, so both fall back to two seconds, as an unset or
// empty variable does.
std::chrono::milliseconds UploadOptions::DefaultRetryDelay() {
    if (const char* v = std::getenv("GAVLIN_RETRY_DELAY_MS"); v && *v) {
        char* end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        if (*end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::seconds(2);
}

// The size test comes first so the tail comparison never starts before the string; it also demands
// at least one character between head and tail, so ".gavlin-.part" (13 characters, not more than
// 13) is rejected. Names with a slash are rejected, so only files in the listed folder itself
// qualify.
bool IsTemporaryName(const std::string& remoteName) {
    static const std::string head = ".gavlin-", tail = ".part";
    return remoteName.size() > head.size() + tail.size() && remoteName.compare(0, head.size(), head) == 0 &&
           remoteName.compare(remoteName.size() - tail.size(), tail.size(), tail) == 0 &&
           remoteName.find('/') == std::string::npos;
}

// Example: "index.html" gives ".gavlin-index.html.part" and "pictures/a.jpg" gives
// "pictures/.gavlin-a.jpg.part".
std::string TemporaryName(const std::string& remoteName) {
    // Hidden from listings, and the same for each page, so the next upload of
    // the page replaces what a dropped transfer left.
    // In the file's own folder: a picture's goes to pictures/.
    const std::size_t slash = remoteName.rfind('/');
    if (slash != std::string::npos)
        return remoteName.substr(0, slash + 1) + ".gavlin-" + remoteName.substr(slash + 1) + ".part";
    return ".gavlin-" + remoteName + ".part";
}

std::string CheckServerWrites(FtpClient& ftp, const std::string& where) {
    // The local copy lives in the temporary folder, never in the site.
    std::string local = (std::filesystem::temp_directory_path() / "gavlin-check-XXXXXX").string();
    // mkstemp replaces the XXXXXX in place, which is why it gets the string's own buffer; the path
    // then names the created file.
    const int fd = ::mkstemp(local.data());
    if (fd < 0) throw FileError(local, "create", errno);
    const std::string text = "Gavlin checks that it may write here; this file is deleted at once.\r\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // errno is kept before close, which could overwrite it, so a failed write reports its own
    // cause.
    const int cause = errno;
    ::close(fd);
    // The destructor unlinks the local copy on every way out of this function, including each
    // throw below.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeLocal{local};
    if (!written) throw FileError(local, "write", cause);

    // A start other than Started throws at once, since no event would come to wait for.
    auto wait = [&](FtpClient::Start started) {
        if (started != FtpClient::Start::Started) throw std::runtime_error("the FTP client is busy");
        return ftp.WaitEvent();
    };
    const std::string temporary = TemporaryName(kCheckFileName);
    FtpEvent e = wait(ftp.PutFile(local, kCheckFileName, temporary));
    // After a refused rename the temporary copy is still on the server, so it is deleted before
    // throwing; that deletion's result is ignored.
    if (e.kind != FtpEvent::Kind::Completed && e.renameRefused) {
        const std::string refusal = e.text;
        wait(ftp.DeleteFile(temporary));
        throw std::runtime_error(refusal +
                                 ". The server takes files but refuses to rename them: every page would go "
                                 "up directly under its name, so a visitor could see a half-sent page. Ask "
                                 "the host to allow renaming files (RNFR/RNTO) in " +
                                 where + ".");
    }
    if (e.kind != FtpEvent::Kind::Completed)
        throw std::runtime_error(e.text + ". The server refuses to store files in " + where +
                                 ": check that this user may write there (the folder's permissions, a full disk "
                                 "or quota). A host that only forbids names beginning with a dot still gets "
                                 "the pages, directly under their names.");
    // The rename has put the file under kCheckFileName, so that is the name deleted.
    e = wait(ftp.DeleteFile(kCheckFileName));
    if (e.kind != FtpEvent::Kind::Completed)
        throw std::runtime_error(e.text + ". The server refuses to delete files in " + where +
                                 ": the pages of closed auctions would stay online. Ask the host to allow deleting "
                                 "files there (and remove " +
                                 kCheckFileName + " by hand).");
    return std::string("wrote, renamed and deleted a test file (") + kCheckFileName + ")";
}

// Each line yields at most one pair, in listing order; a line whose size does not parse as a long
// long (stoll throws) is dropped silently.
std::vector<std::pair<std::string, long long>> ParseListing(const std::string& listing) {
    std::vector<std::pair<std::string, long long>> files;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto factsEnd = line.find("; ");
        // A line counts as MLSD when it has "; " and an '=' appears before it, so an ordinary LIST
        // line containing "; " in its name is not mistaken for facts.
        if (factsEnd != std::string::npos && line.find('=') < factsEnd) {
            // MLSD: "type=file;size=12;modify=...; name"
            std::string type, size;
            // The facts text keeps its final ';', so every fact, the last included, ends at a
            // separator. Keys and the type are compared in lower case. Example:
            // "type=file;size=12;modify=x; a.html" gives ("a.html", 12); "type=dir" lines are
            // skipped.
            std::istringstream facts(line.substr(0, factsEnd + 1));
            for (std::string fact; std::getline(facts, fact, ';');) {
                const auto eq = fact.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = LowerAscii(fact.substr(0, eq));
                if (key == "type") type = LowerAscii(fact.substr(eq + 1));
                if (key == "size") size = fact.substr(eq + 1);
            }
            if (type != "file" || size.empty()) continue;
            try {
                files.emplace_back(line.substr(factsEnd + 2), std::stoll(size));
            } catch (const std::exception&) {
            }
            continue;
        }
        // "-rw-r--r-- 1 owner group 1234 Jan 01 12:00 name": the name after the eighth field.
        if (line[0] != '-') continue;
        std::size_t at = 0;
        std::string fields[8];
        bool whole = true;
        // Each of the eight fields must be followed by a space. The name is all that follows the
        // space after the eighth field, so spaces inside the name are kept. Example: "-rw-r--r-- 1
        // owner group 1234 Jan 01 12:00 index.html" reads fields[4] as 1234 and the name as
        // "index.html".
        for (auto& field : fields) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string::npos) {
                whole = false;
                break;
            }
            auto end = line.find(' ', at);
            if (end == std::string::npos) {
                whole = false;
                break;
            }
            field = line.substr(at, end - at);
            at = end;
        }
        // A line with nothing after the eighth field's space has no name and is skipped.
        if (!whole || at + 1 >= line.size()) continue;
        try {
            files.emplace_back(line.substr(at + 1), std::stoll(fields[4]));
        } catch (const std::exception&) {
        }
    }
    return files;
}

UploadRun::UploadRun(std::filesystem::path appDir, UploadSettings settings, UploadOptions options, StatusSink status,
                     FtpTimeouts timeouts)
    : appDir_(std::move(appDir)),
      settings_(std::move(settings)),
      options_(options),
      status_(std::move(status)),
      timeouts_(timeouts) {
    // At least one connection, so putAll always has a worker and Advance's "more than one" test
    // stays meaningful.
    if (options_.connections < 1) options_.connections = 1;
}

// The clients go first: each stops what it runs and joins its worker.
UploadRun::~UploadRun() {
    // Members are destroyed in reverse order and mutex_, warnings_ and refused_ are declared after
    // clients_, so without this they would be gone before the clients' workers stop.
    clients_.clear();
}

// Done shares "DISCONNECT" so the label stays on the last step after the end; None gives the empty
// string.
const char* UploadRun::StateName() const {
    switch (state_) {
        case State::Connect:
            return "CONNECT";
        case State::ChangeDir:
            return "CHANGEDIR";
        case State::PutFiles:
            return "PUTFILES";
        case State::DeleteFiles:
            return "DELETEFILES";
        case State::Disconnect:
        case State::Done:
            return "DISCONNECT";
        case State::None:
            break;
    }
    return "";
}

void UploadRun::report(const std::string& text) {
    if (status_) status_(text);
}

std::vector<std::string> UploadRun::TakeWarnings() {
    std::lock_guard lock(mutex_);
    // The warnings are moved out and the list left empty, so each warning is handed over once.
    return std::exchange(warnings_, {});
}

long long UploadRun::bytesLeft() const {
    long long left = 0;
    // The file in progress is puts_[putIndex_ - 1], because putIndex_ counts the files taken.
    // Example: sizes 10, 20 and 30 with putIndex_ 2 give 50; putIndex_ 0 counts every file.
    for (std::size_t i = putIndex_ == 0 ? 0 : putIndex_ - 1; i < puts_.size(); ++i) left += puts_[i].size;
    return left;
}

std::string UploadRun::EndLine() const {
    if (failed()) {
        // The status label keeps the client's "AsyncError: " form; the line that
        // stays after "Idle..." says in words that the upload stopped, and why.
        static const std::string prefix = "AsyncError: ";
        // Example: error_ "AsyncError: Abandoned" with 2 of 5 files sent gives "The upload stopped
        // (2 of 5 files sent): cancelled".
        std::string why = error_.rfind(prefix, 0) == 0 ? error_.substr(prefix.size()) : error_;
        if (why == "Abandoned") why = "cancelled";
        // With nothing planned to send and nothing deleted, the counts would say nothing, so only
        // the reason is given.
        if (puts_.empty() && deleted_ == 0) return "The upload stopped: " + why;
        return "The upload stopped (" + std::to_string(sent_) + " of " + Files(puts_.size()) + " sent): " + why;
    }
    std::string line = Files(sent_) + " sent";
    if (deleted_ > 0) line += ", " + std::to_string(deleted_) + " deleted";
    if (!refused_.empty()) line += ", " + std::to_string(refused_.size()) + " refused";
    return line;
}

std::vector<std::string> UploadRun::RefusalLines() const {
    std::vector<std::string> lines;
    for (const auto& r : refused_) lines.push_back("Refused by the server: " + r.name + ": " + r.reply);
    return lines;
}

void UploadRun::Advance() {
    // nextFile picks the step after a successful one: files to send first, then old files to
    // delete, then the disconnection.
    auto nextFile = [&] {
        if (putIndex_ < puts_.size()) {
            state_ = State::PutFiles;
            // In parallel mode putIndex_ is left alone, because putAll's workers take the indices
            // themselves and report each file. Example: with 3 connections and 5 files left, one
            // PutFiles step sends all 5; with 1 file left it goes the single way.
            if (options_.connections > 1 && puts_.size() - putIndex_ > 1) {
                parallel_ = true;  // each file's line comes as it starts
                return;
            }
            report("Putting " + puts_[putIndex_].entry);
            // Perform reads the file at putIndex_ - 1, so the increment must come here, before
            // Perform runs.
            ++putIndex_;
            return;
        }
        const auto& deletes = prepared_->plan.deletes;
        if (deleteIndex_ < deletes.size()) {
            // Files Gavlin put there earlier that are gone here, once the new pages are up.
            state_ = State::DeleteFiles;
            report("Deleting " + deletes[deleteIndex_]);
            ++deleteIndex_;
            return;
        }
        // The status keeps the last file's text until the disconnection has finished.
        state_ = State::Disconnect;
    };
    switch (state_) {
        case State::None:
            state_ = State::Connect;
            report("Connecting...");
            break;
        case State::Connect:
            // A failed connection goes straight to Done, so no Disconnect step runs and no
            // "Idle..." is reported.
            if (failed()) {
                state_ = State::Done;
            } else if (settings_.directory.empty()) {
                nextFile();
            } else {
                state_ = State::ChangeDir;
                report("Changing directory...");
            }
            break;
        case State::ChangeDir:
        case State::PutFiles:
        case State::DeleteFiles:
            // Any later failure still passes through Disconnect, so the manifest is flushed and
            // the connections logged off.
            if (failed()) {
                state_ = State::Disconnect;
                report("Disconnecting...");
            } else {
                nextFile();
            }
            break;
        case State::Disconnect:
            state_ = State::Done;
            report("Idle...");
            break;
        case State::Done:
            break;
    }
}

// Only the first failure is kept, so an error from another connection does not replace it. The
// return lets callers write return fail(...).
UploadRun::Outcome UploadRun::fail(std::string text) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = std::move(text);
    return Outcome::Failed;
}

bool UploadRun::step(FtpClient& ftp, FtpClient::Start started, FtpEvent& event, const std::atomic<bool>& cancel) {
    // A start that did not begin is turned into a Failed event with the text "busy", so callers
    // see one kind of result.
    if (started != FtpClient::Start::Started) {
        event = FtpEvent{};
        event.kind = FtpEvent::Kind::Failed;
        event.text = "busy";
        return false;
    }
    // The cancel flag is handed to the client only for this one wait.
    ftp.setCancel(&cancel);
    event = ftp.WaitEvent();
    ftp.setCancel(nullptr);
    return event.kind == FtpEvent::Kind::Completed;
}

bool UploadRun::pause(int tries, const std::atomic<bool>& cancel) {
    // The pause is retryDelay times 2^tries: with the default of 2 s, tries 0, 1 and 2 wait 2, 4
    // and 8 s.
    const auto until = std::chrono::steady_clock::now() + options_.retryDelay * (1 << tries);
    // Sleeping in slices of at most 20 ms lets a cancel end the pause within about 20 ms.
    while (!cancel && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    return !cancel;
}

bool UploadRun::persist(FtpClient& ftp, const std::function<FtpClient::Start()>& start, FtpEvent& event,
                        const std::atomic<bool>& cancel, bool* busy) {
    for (int tries = 0;; ++tries) {
        // start is called again on each try, so the action is begun anew rather than resumed.
        const auto started = start();
        // Busy returns at once only when the caller asked to know, leaving nothing started;
        // without busy, step reports it as a failed "busy" event.
        if (started == FtpClient::Start::Busy && busy) {
            *busy = true;
            return false;
        }
        if (step(ftp, started, event, cancel)) return true;
        // As mirror tools do: a few tries, each after a longer pause, then the failure stands.
        if (!event.transient || tries >= options_.retries || cancel) return false;
        {
            // The lock serialises the status sink, which worker threads share.
            std::lock_guard lock(mutex_);
            const auto seconds = std::chrono::duration<double>(options_.retryDelay * (1 << tries)).count();
            std::ostringstream wait;
            // Written through a stream, so 2000 ms shows as "2" and 500 ms as "0.5".
            wait << seconds;
            report("Trying again in " + wait.str() + " s: " + event.text);
        }
        if (!pause(tries, cancel)) return false;
    }
}

// Only the connection is made here, retried through persist; callers change the directory
// themselves.
bool UploadRun::logOn(FtpClient& ftp, FtpEvent& event, const std::atomic<bool>& cancel, bool* busy) {
    ftp.setUser(settings_.user);
    ftp.setPassword(settings_.password);
    ftp.setHost(settings_.host);
    return persist(
        ftp, [&] { return ftp.Connect(); }, event, cancel, busy);
}

UploadRun::Outcome UploadRun::prepare() {
    try {
        prepared_.emplace(appDir_);
        // A plan that is not Ready fails with kFillInAllBoxes, and any exception's text becomes
        // the failure.
        if (PrepareUpload(appDir_, settings_, *prepared_) != UploadCheck::Ready) return fail(kFillInAllBoxes);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // From here on puts_, not plan.puts, is the list of files to send.
    puts_ = std::move(prepared_->plan.puts);
    return Outcome::Completed;
}

UploadRun::Outcome UploadRun::list(const std::atomic<bool>& cancel) {
    const bool verify = options_.changedOnly && options_.verify;
    FtpClient& ftp = *clients_.front();
    FtpEvent event;
    if (!persist(
            ftp, [&] { return ftp.ListDir(); }, event, cancel)) {
        // Without the listing only the clean-up is missed, unless the server was to be checked.
        if (verify || event.transient || cancel) return fail("AsyncError: " + event.text);
        std::lock_guard lock(mutex_);
        warnings_.push_back("Warning: " + event.text + "; files left by an upload that was cut off stay there");
        return Outcome::Completed;
    }
    if (verify)
        for (auto& p : MissingOnServer(prepared_->plan.unchanged, event.listing)) puts_.push_back(std::move(p));
    // Only names of Gavlin's own making, and only in the folder it uploads to.
    std::vector<std::string> leftovers;
    for (const auto& entry : ParseListing(event.listing))
        if (IsTemporaryName(entry.first)) leftovers.push_back(entry.first);
    // A leftover the server will not delete is only a warning; a transient failure or a cancel
    // stops the upload.
    for (const auto& name : leftovers) {
        report("Deleting " + name);
        FtpEvent deleted;
        if (persist(
                ftp, [&] { return ftp.DeleteFile(name); }, deleted, cancel))
            continue;
        if (deleted.transient || cancel) return fail("AsyncError: " + deleted.text);
        std::lock_guard lock(mutex_);
        warnings_.push_back("Warning: " + deleted.text);
    }
    return Outcome::Completed;
}

std::vector<UploadPlan::Put> MissingOnServer(const std::vector<UploadPlan::Put>& unchanged,
                                             const std::string& listing) {
    std::map<std::string, long long> there;
    // A name listed twice keeps its last size.
    for (auto& [name, size] : ParseListing(listing)) there[name] = size;
    // A page deleted or cut on the server goes up again although it did not change here.
    std::vector<UploadPlan::Put> missing;
    for (const auto& p : unchanged) {
        // The listing is of the upload folder alone: a picture in its sub-folder is not looked for there.
        if (p.name.find('/') != std::string::npos) continue;
        auto it = there.find(p.name);
        // Example: unchanged a.html (100) and b.html (200) against a listing with a.html 100 and
        // b.html 150 gives b.html; a name absent from the listing goes up too.
        if (it == there.end() || it->second != p.size) missing.push_back(p);
    }
    return missing;
}

UploadRun::PutResult UploadRun::put(FtpClient& ftp, const UploadPlan::Put& p, const std::atomic<bool>& cancel,
                                    std::string& failure) {
    bool direct;
    try {
        // Every file of the upload is marked before the first transfer: one sync instead of one a file.
        std::call_once(marked_, [&] {
            std::vector<std::string> names;
            for (const auto& q : puts_) names.push_back(q.name);
            prepared_->manifest.Starting(names);
        });
        std::lock_guard lock(mutex_);
        // renameRefused_ is read under the lock, since another worker may set it.
        direct = renameRefused_;
    } catch (const std::exception& e) {
        failure = e.what();
        return PutResult::Failed;
    }
    // An empty temporary name means the file goes up directly under its own name.
    const std::string temporary = direct ? std::string() : TemporaryName(p.name);
    FtpEvent event;
    bool busy = false;
    bool ok = persist(
        ftp, [&] { return ftp.PutFile(p.local, p.name, temporary); }, event, cancel, &busy);
    // Nothing started, so the caller can run the same step again.
    if (busy) return PutResult::Busy;
    if (!ok && !temporary.empty() && (event.renameRefused || event.refused) && !cancel) {
        // A server that refuses the temporary name (a hidden name, or the
        // rename over the page) may still take the page under its own name:
        // then the files go so from now on. One that refuses the page under
        // its own name as well refused this page only.
        const bool rename = event.renameRefused;
        const std::string why = event.reply.empty() ? event.text : event.reply;
        // After a refused rename the temporary copy is deleted first, ignoring the result; the
        // direct attempt then overwrites event.
        if (rename) step(ftp, ftp.DeleteFile(temporary), event, cancel);
        ok = persist(
            ftp, [&] { return ftp.PutFile(p.local, p.name); }, event, cancel);
        if (ok) {
            std::lock_guard lock(mutex_);
            // The warning is given only the first time; renameRefused_ then sends every later file
            // directly.
            if (!renameRefused_)
                warnings_.push_back("Warning: " + settings_.host + " refused to " +
                                    (rename ? "rename " + temporary + " to " + p.name : "store " + temporary) + " (" +
                                    why + "); the files go up directly under their names from now on");
            renameRefused_ = true;
        }
    }
    // A refusal is recorded with its reply line and the upload goes on; the file is neither
    // counted in sent_ nor reported to the manifest.
    if (!ok && event.refused && !cancel) {
        // Set aside for this upload; the others go on.
        std::lock_guard lock(mutex_);
        refused_.push_back({p.name, event.reply});
        return PutResult::Refused;
    }
    if (!ok) {
        failure = "AsyncError: " + event.text;
        return PutResult::Failed;
    }
    try {
        // The manifest records the file only after the server took it.
        prepared_->manifest.Accepted(p.name, p.size, p.hash);
        std::lock_guard lock(mutex_);
        ++sent_;
    } catch (const std::exception& e) {
        failure = e.what();
        return PutResult::Failed;
    }
    return PutResult::Sent;
}

UploadRun::Outcome UploadRun::putAll(const std::atomic<bool>& cancel) {
    parallel_ = false;
    // Example: 4 connections with 2 files left make 2 clients; clients beyond the first stay in
    // clients_, so Disconnect logs them off too.
    const std::size_t want =
        std::min<std::size_t>(static_cast<std::size_t>(options_.connections), puts_.size() - putIndex_);
    while (clients_.size() < want) clients_.push_back(std::make_unique<FtpClient>(std::function<void()>{}, timeouts_));
    std::atomic<bool> stop{false};
    std::string failure;
    auto work = [&](std::size_t n) {
        FtpClient& ftp = *clients_[n];
        // Worker 0 uses the first client, already logged on and in the directory; the others log
        // on here.
        if (n > 0) {
            // One log-on each; a connection that cannot log on leaves its share to the others.
            FtpEvent event;
            if (!logOn(ftp, event, cancel)) return;
            if (!settings_.directory.empty() &&
                !persist(
                    ftp, [&] { return ftp.ChangeDir(settings_.directory); }, event, cancel))
                return;
        }
        for (;;) {
            const UploadPlan::Put* p = nullptr;
            {
                std::lock_guard lock(mutex_);
                // The next index is taken under the lock, so each file is sent by exactly one
                // worker.
                if (stop || cancel || putIndex_ >= puts_.size()) return;
                p = &puts_[putIndex_++];
                report("Putting " + p->entry);
            }
            std::string why;
            const PutResult result = put(ftp, *p, cancel, why);
            if (result == PutResult::Failed || result == PutResult::Busy) {
                // stop makes the other workers quit once their current file is done; only the
                // first failure text is kept.
                stop = true;
                std::lock_guard lock(mutex_);
                if (failure.empty()) failure = result == PutResult::Busy ? "AsyncError: busy" : why;
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t n = 1; n < want; ++n) helpers.emplace_back(work, n);
    work(0);
    // All helpers are joined before failure is read or putIndex_ is relied on.
    for (auto& t : helpers) t.join();
    if (!failure.empty()) return fail(failure);
    if (cancel) return fail("AsyncError: Abandoned");
    return Outcome::Completed;
}

UploadRun::Outcome UploadRun::Perform(const std::atomic<bool>& cancel) {
    FtpEvent event;
    // Stopped: no further step starts; the disconnection still saves the manifest.
    if (cancel && state_ != State::Disconnect && state_ != State::Done && state_ != State::None)
        return fail("AsyncError: Abandoned");
    switch (state_) {
        case State::Connect: {
            if (prepare() == Outcome::Failed) return Outcome::Failed;
            // The first client is created once and reused by every later step.
            if (clients_.empty()) clients_.push_back(std::make_unique<FtpClient>(std::function<void()>{}, timeouts_));
            FtpClient& ftp = *clients_.front();
            bool busy = false;
            // Busy leaves no error, so the same Connect step can be performed again.
            if (!logOn(ftp, event, cancel, &busy)) return busy ? Outcome::Busy : fail("AsyncError: " + event.text);
            return settings_.directory.empty() ? list(cancel) : Outcome::Completed;
        }
        case State::ChangeDir: {
            FtpClient& ftp = *clients_.front();
            bool busy = false;
            if (!persist(
                    ftp, [&] { return ftp.ChangeDir(settings_.directory); }, event, cancel, &busy))
                return busy ? Outcome::Busy : fail("AsyncError: " + event.text);
            return list(cancel);
        }
        case State::PutFiles: {
            if (parallel_) return putAll(cancel);
            std::string failure;
            // putIndex_ was advanced by Advance, so the file to send is the one before it. A
            // refused file counts as completed.
            switch (put(*clients_.front(), puts_[putIndex_ - 1], cancel, failure)) {
                case PutResult::Sent:
                case PutResult::Refused:
                    return Outcome::Completed;
                case PutResult::Busy:
                    return Outcome::Busy;
                case PutResult::Failed:
                    break;
            }
            return fail(failure);
        }
        case State::DeleteFiles: {
            FtpClient& ftp = *clients_.front();
            // Advance advanced deleteIndex_ as well, so the name is the one before it.
            const std::string& name = prepared_->plan.deletes[deleteIndex_ - 1];
            bool busy = false;
            if (!persist(
                    ftp, [&] { return ftp.DeleteFile(name); }, event, cancel, &busy))
                return busy ? Outcome::Busy : fail("AsyncError: " + event.text);
            try {
                // The manifest forgets the file only after the server deleted it.
                prepared_->manifest.Deleted(name);
            } catch (const std::exception& e) {
                return fail(e.what());
            }
            ++deleted_;
            return Outcome::Completed;
        }
        case State::Disconnect: {
            // The accepted files' lines were synced behind the transfers; the last of them now.
            Outcome outcome = Outcome::Completed;
            if (prepared_) {
                try {
                    prepared_->manifest.Flush();
                } catch (const std::exception& e) {
                    // A flush error is recorded, but the connections are still logged off.
                    outcome = fail(e.what());
                }
            }
            // Abandoned: no QUIT waits for a slow server, the connections just go.
            if (cancel) return outcome;
            // Each connection is logged off in turn; the replies are ignored.
            for (auto& ftp : clients_) step(*ftp, ftp->Disconnect(), event, cancel);
            return outcome;
        }
        case State::None:
        case State::Done:
            break;
    }
    return Outcome::Completed;
}

std::string UploadRun::SummaryLine() const {
    // Example: "upload: 3 sent, 1 deleted", with ", 1 refused" added only when something was
    // refused.
    std::string s = "upload: " + std::to_string(sent_) + " sent, " + std::to_string(deleted_) + " deleted";
    if (!refused_.empty()) s += ", " + std::to_string(refused_.size()) + " refused";
    return s;
}

}  // namespace gavlin
