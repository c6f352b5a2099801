#include "upload/UploadRun.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "store/Text.h"

namespace gavlin {

namespace {

std::string Files(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace

std::string TemporaryName(const std::string& remoteName) {
    // Hidden from listings, and the same for each page, so the next upload of
    // the page replaces what a dropped transfer left.
    return ".gavlin-" + remoteName + ".part";
}

std::vector<std::pair<std::string, long long>> ParseListing(const std::string& listing) {
    std::vector<std::pair<std::string, long long>> files;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto factsEnd = line.find("; ");
        if (factsEnd != std::string::npos && line.find('=') < factsEnd) {
            // MLSD: "type=file;size=12;modify=...; name"
            std::string type, size;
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
    if (options_.connections < 1) options_.connections = 1;
}

// The clients go first: each stops what it runs and joins its worker.
UploadRun::~UploadRun() {
    clients_.clear();
}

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
    return std::exchange(warnings_, {});
}

long long UploadRun::bytesLeft() const {
    long long left = 0;
    for (std::size_t i = putIndex_ == 0 ? 0 : putIndex_ - 1; i < puts_.size(); ++i) left += puts_[i].size;
    return left;
}

std::string UploadRun::EndLine() const {
    if (failed()) {
        if (puts_.empty() && deleted_ == 0) return error_;
        return error_ + " (" + std::to_string(sent_) + " of " + Files(puts_.size()) + " sent)";
    }
    std::string line = Files(sent_) + " sent";
    if (deleted_ > 0) line += ", " + std::to_string(deleted_) + " deleted";
    return line;
}

void UploadRun::Advance() {
    auto nextFile = [&] {
        if (putIndex_ < puts_.size()) {
            state_ = State::PutFiles;
            if (options_.connections > 1 && puts_.size() - putIndex_ > 1) {
                parallel_ = true;  // each file's line comes as it starts
                return;
            }
            report("Putting " + puts_[putIndex_].entry);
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

UploadRun::Outcome UploadRun::fail(std::string text) {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = std::move(text);
    return Outcome::Failed;
}

bool UploadRun::step(FtpClient& ftp, FtpClient::Start started, FtpEvent& event, const std::atomic<bool>& cancel) {
    if (started != FtpClient::Start::Started) {
        event = FtpEvent{};
        event.kind = FtpEvent::Kind::Failed;
        event.text = "busy";
        return false;
    }
    ftp.setCancel(&cancel);
    event = ftp.WaitEvent();
    ftp.setCancel(nullptr);
    return event.kind == FtpEvent::Kind::Completed;
}

UploadRun::Outcome UploadRun::prepare() {
    try {
        prepared_.emplace(appDir_);
        if (PrepareUpload(appDir_, settings_, *prepared_) != UploadCheck::Ready) return fail(kFillInAllBoxes);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    puts_ = std::move(prepared_->plan.puts);
    return Outcome::Completed;
}

UploadRun::Outcome UploadRun::list(const std::atomic<bool>& cancel) {
    if (!options_.changedOnly || !options_.verify) return Outcome::Completed;
    FtpClient& ftp = *clients_.front();
    FtpEvent event;
    if (!step(ftp, ftp.ListDir(), event, cancel)) return fail("AsyncError: " + event.text);
    for (auto& p : MissingOnServer(prepared_->plan.unchanged, event.listing)) puts_.push_back(std::move(p));
    return Outcome::Completed;
}

std::vector<UploadPlan::Put> MissingOnServer(const std::vector<UploadPlan::Put>& unchanged,
                                             const std::string& listing) {
    std::map<std::string, long long> there;
    for (auto& [name, size] : ParseListing(listing)) there[name] = size;
    // A page deleted or cut on the server goes up again although it did not change here.
    std::vector<UploadPlan::Put> missing;
    for (const auto& p : unchanged) {
        auto it = there.find(p.name);
        if (it == there.end() || it->second != p.size) missing.push_back(p);
    }
    return missing;
}

bool UploadRun::put(FtpClient& ftp, const UploadPlan::Put& p, const std::atomic<bool>& cancel, std::string& failure,
                    bool& busy) {
    bool direct;
    try {
        // Every file of the upload is marked before the first transfer: one sync instead of one a file.
        std::call_once(marked_, [&] {
            std::vector<std::string> names;
            for (const auto& q : puts_) names.push_back(q.name);
            prepared_->manifest.Starting(names);
        });
        std::lock_guard lock(mutex_);
        direct = renameRefused_;
    } catch (const std::exception& e) {
        failure = e.what();
        return false;
    }
    const std::string temporary = direct ? std::string() : TemporaryName(p.name);
    FtpEvent event;
    auto started = ftp.PutFile(p.local, p.name, temporary);
    if (started == FtpClient::Start::Busy) {
        busy = true;
        return false;
    }
    bool ok = step(ftp, started, event, cancel);
    if (!ok && event.renameRefused) {
        {
            std::lock_guard lock(mutex_);
            if (!renameRefused_)
                warnings_.push_back("Warning: " + settings_.host + " refused to rename " + temporary + " to " + p.name +
                                    "; the files go up directly under their names from now on");
            renameRefused_ = true;
        }
        step(ftp, ftp.DeleteFile(temporary), event, cancel);
        ok = step(ftp, ftp.PutFile(p.local, p.name), event, cancel);
    }
    if (!ok) {
        failure = "AsyncError: " + event.text;
        return false;
    }
    try {
        prepared_->manifest.Accepted(p.name, p.size, p.hash);
        std::lock_guard lock(mutex_);
        ++sent_;
    } catch (const std::exception& e) {
        failure = e.what();
        return false;
    }
    return true;
}

UploadRun::Outcome UploadRun::putAll(const std::atomic<bool>& cancel) {
    parallel_ = false;
    const std::size_t want =
        std::min<std::size_t>(static_cast<std::size_t>(options_.connections), puts_.size() - putIndex_);
    while (clients_.size() < want) clients_.push_back(std::make_unique<FtpClient>(std::function<void()>{}, timeouts_));
    std::atomic<bool> stop{false};
    std::string failure;
    auto work = [&](std::size_t n) {
        FtpClient& ftp = *clients_[n];
        if (n > 0) {
            // One log-on each; a connection that cannot log on leaves its share to the others.
            ftp.setUser(settings_.user);
            ftp.setPassword(settings_.password);
            ftp.setHost(settings_.host);
            FtpEvent event;
            if (!step(ftp, ftp.Connect(), event, cancel)) return;
            if (!settings_.directory.empty() && !step(ftp, ftp.ChangeDir(settings_.directory), event, cancel)) return;
        }
        for (;;) {
            const UploadPlan::Put* p = nullptr;
            {
                std::lock_guard lock(mutex_);
                if (stop || cancel || putIndex_ >= puts_.size()) return;
                p = &puts_[putIndex_++];
                report("Putting " + p->entry);
            }
            std::string why;
            bool busy = false;
            if (!put(ftp, *p, cancel, why, busy)) {
                stop = true;
                std::lock_guard lock(mutex_);
                if (failure.empty()) failure = busy ? "AsyncError: busy" : why;
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t n = 1; n < want; ++n) helpers.emplace_back(work, n);
    work(0);
    for (auto& t : helpers) t.join();
    if (!failure.empty()) return fail(failure);
    if (cancel) return fail("AsyncError: Abandoned");
    return Outcome::Completed;
}

UploadRun::Outcome UploadRun::Perform(const std::atomic<bool>& cancel) {
    FtpEvent event;
    switch (state_) {
        case State::Connect: {
            if (prepare() == Outcome::Failed) return Outcome::Failed;
            if (clients_.empty()) clients_.push_back(std::make_unique<FtpClient>(std::function<void()>{}, timeouts_));
            FtpClient& ftp = *clients_.front();
            ftp.setUser(settings_.user);
            ftp.setPassword(settings_.password);
            ftp.setHost(settings_.host);
            auto started = ftp.Connect();
            if (started == FtpClient::Start::Busy) return Outcome::Busy;
            if (!step(ftp, started, event, cancel)) return fail("AsyncError: " + event.text);
            return settings_.directory.empty() ? list(cancel) : Outcome::Completed;
        }
        case State::ChangeDir: {
            FtpClient& ftp = *clients_.front();
            auto started = ftp.ChangeDir(settings_.directory);
            if (started == FtpClient::Start::Busy) return Outcome::Busy;
            if (!step(ftp, started, event, cancel)) return fail("AsyncError: " + event.text);
            return list(cancel);
        }
        case State::PutFiles: {
            if (parallel_) return putAll(cancel);
            std::string failure;
            bool busy = false;
            if (put(*clients_.front(), puts_[putIndex_ - 1], cancel, failure, busy)) return Outcome::Completed;
            return busy ? Outcome::Busy : fail(failure);
        }
        case State::DeleteFiles: {
            FtpClient& ftp = *clients_.front();
            const std::string& name = prepared_->plan.deletes[deleteIndex_ - 1];
            auto started = ftp.DeleteFile(name);
            if (started == FtpClient::Start::Busy) return Outcome::Busy;
            if (!step(ftp, started, event, cancel)) return fail("AsyncError: " + event.text);
            try {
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
                    outcome = fail(e.what());
                }
            }
            // Abandoned: no QUIT waits for a slow server, the connections just go.
            if (cancel) return outcome;
            for (auto& ftp : clients_) step(*ftp, ftp->Disconnect(), event, cancel);
            return outcome;
        }
        case State::None:
        case State::Done:
            break;
    }
    return Outcome::Completed;
}

}  // namespace gavlin
