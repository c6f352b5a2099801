/*
 * Decides what an upload sends and deletes, and keeps the manifest of what was put on a server.
 * BuildFileList lists the local files that match a pattern, FileHash hashes them, and
 * MakeUploadPlan compares each hash and size with the manifest's entries to sort them into puts,
 * unchanged files, and remote names to delete or leave. PlanUpload runs the checks and loads the
 * manifest; PrepareUpload then compacts it, which creates the file that Starting, Accepted and
 * Deleted later append to, while one writer thread batches the fdatasync calls.
 */
#include "upload/UploadPlan.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>

#include "platform/FileError.h"
#include "platform/FtpClient.h"
#include "store/AppDir.h"
#include "store/Pictures.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

const char* const kManifestHeader = "gavlin-ftp-manifest 1";

// Case-blind glob in which "?" takes any one character and "*" any run; on a mismatch the last "*"
// swallows one more character and matching resumes after it, so "*.htm" against "a.b.htm" retries
// at each "." until ".htm" lines up with the end.
bool MatchFrom(const std::string& p, std::size_t pi, const std::string& s, std::size_t si) {
    // Iterative glob with one back-track point for the last "*".
    std::size_t starP = std::string::npos, starS = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || std::tolower(static_cast<unsigned char>(p[pi])) ==
                                                  std::tolower(static_cast<unsigned char>(s[si])))) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starS = si;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            si = ++starS;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

std::string Clean(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

std::string LocalFilesPattern(const fs::path& appDir) {
    return appDir.string() + "/HTML/*.*";
}

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // Example: "*.*" needs a dot, so "README" fails here and then matches the "*" left once ".*"
    // is dropped.
    if (MatchFrom(pattern, 0, name, 0)) return true;
    // As on the system the pattern comes from, "name.*" also takes a name without any dot.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
        return MatchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0);
    return false;
}

std::string RemoteName(const std::string& entry) {
    auto slash = entry.rfind('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

std::vector<std::string> BuildFileList(const std::string& pattern, const fs::path& appDir) {
    auto slash = pattern.rfind('/');
    std::string prefix = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    fs::path dir = prefix.empty() ? appDir : fs::path(prefix);
    if (dir.is_relative()) dir = appDir / dir;
    std::vector<std::string> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    // A folder that is not there holds no file; any other failure would make
    // the list short, and an upload of changed files would then delete on the
    // server every page the short list lacks.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return files;
    // Any constructor error other than the two above skips the loop and is thrown below; increment
    // reports read errors through ec in the same way.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!WildcardMatch(namePattern, name)) continue;
        std::error_code sec;
        // symlink_status: a link is never followed, so nothing outside the folder is sent.
        const auto status = it->symlink_status(sec);
        if (sec) throw FileError(it->path(), "list", sec.value());
        if (fs::is_regular_file(status)) files.push_back(prefix + name);
    }
    if (ec) throw FileError(dir, "list", ec.value());
    return files;
}

std::string FileHash(const fs::path& file, long long* size) {
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, and that failure is
    // thrown as a read error.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw FileError(file, "read", errno);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    char buffer[65536];
    long long total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            throw FileError(file, "read", e);
        }
        if (n == 0) break;
        // The size is counted from the bytes that are hashed, so the size and the hash always
        // describe the same read.
        total += n;
        EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    if (size) *size = total;
    return out;
}

bool RecordableName(const std::string& name) {
    // Manifest lines are split on tabs and line ends, so a name holding one could not be read
    // back; an empty name is refused as well.
    return !name.empty() && name.find_first_of("\t\r\n") == std::string::npos;
}

Manifest::Manifest(fs::path appDir) : file_(std::move(appDir) / kManifestName) {}

void Manifest::Load(const UploadTarget& target) {
    target_ = target;
    entries_.clear();
    if (!FileExists(file_)) return;
    std::istringstream in(ReadWholeFile(file_));
    std::string line;
    UploadTarget stored;
    bool header = false;
    while (std::getline(in, line)) {
        // getline sets eof only when the last line has no line end, so a line cut off by a crash
        // is ignored; a complete last line ends instead with a failed read.
        if (in.eof()) break;  // a last line without its line end was cut off
        auto f = SplitTabs(line);
        if (!header) {
            // The entries stay empty and target_ already holds the new target, so the next Compact
            // writes a fresh file.
            if (line != kManifestHeader) return;  // not ours: start afresh
            header = true;
        } else if (f.size() == 2 && f[0] == "host") {
            stored.host = f[1];
        } else if (f.size() == 2 && f[0] == "user") {
            stored.user = f[1];
        } else if (f.size() == 2 && f[0] == "directory") {
            stored.directory = f[1];
        } else if (f.size() == 2 && f[0] == "local") {
            // Written by earlier versions; the site's folder no longer binds the manifest.
        } else if (f.size() == 4 && f[0] == "put") {
            // Lines are replayed in order, so the last put, try or del of a name wins; a size that
            // does not parse leaves the entry unknown, as a try would.
            try {
                entries_[f[3]] = ManifestEntry{std::stoll(f[1]), f[2]};
            } catch (const std::exception&) {
                entries_[f[3]] = ManifestEntry{};
            }
        } else if (f.size() == 2 && f[0] == "try") {
            entries_[f[1]] = ManifestEntry{};
        } else if (f.size() == 2 && f[0] == "del") {
            entries_.erase(f[1]);
        }
    }
    // The target lines may come anywhere after the header, so the replay is dropped only once
    // every line has been read and host, user or directory differ.
    if (!(stored == target)) entries_.clear();
}

void Manifest::Compact() {
    std::string text = std::string(kManifestHeader) + "\n";
    text += "host\t" + Clean(target_.host) + "\n";
    text += "user\t" + Clean(target_.user) + "\n";
    text += "directory\t" + Clean(target_.directory) + "\n";
    // Each name becomes one line: known entries as put and unknown ones as try; deleted names are
    // simply left out.
    for (const auto& [name, e] : entries_) {
        if (e.hash.empty())
            text += "try\t" + name + "\n";
        else
            text += "put\t" + std::to_string(e.size) + "\t" + e.hash + "\t" + name + "\n";
    }
    fs::path temporary = file_;
    temporary += ".tmp";
    std::unique_lock lock(mutex_);
    // The writer holds no descriptor while nothing waits to be synced.
    synced_.wait(lock, [&] { return onDisk_ == written_; });
    // The lines that follow go to the new file.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ReplaceFileAtomically(file_, temporary, text);
}

void Manifest::checkSynced() const {
    if (syncErrno_ != 0) throw FileError(file_, "sync", syncErrno_);
}

void Manifest::syncLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || onDisk_ != written_; });
        if (onDisk_ == written_) return;  // stopped, and nothing left
        // The lines come a file at a time: gather them a while, unless a caller waits for the sync.
        wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop_ || waiting_ > 0; });
        // One sync for every line written so far; the lines written meanwhile go with the next.
        const auto upTo = written_;
        // fd_ is read under the lock and stays open through the unlocked fdatasync, because
        // Compact, the only place that closes it while the object lives, waits until onDisk_
        // reaches written_, which happens only after this sync.
        const int fd = fd_;
        lock.unlock();
        // Unlocked so that other threads keep appending; their lines raise written_ past upTo and
        // wait for the next round.
        const int result = ::fdatasync(fd);
        const int cause = errno;
        lock.lock();
        // Only the first failure is kept; every later append, awaitSync and Flush throws it.
        if (result != 0 && syncErrno_ == 0) syncErrno_ = cause;
        onDisk_ = upTo;
        synced_.notify_all();
    }
}

void Manifest::append(const std::vector<std::string>& names, const std::optional<ManifestEntry>& entry,
                      const std::string& line, bool wait) {
    std::unique_lock lock(mutex_);
    // A sync that failed stops the upload at its next line.
    checkSynced();
    for (const auto& name : names) {
        if (entry)
            entries_[name] = *entry;
        else
            entries_.erase(name);
    }
    // One write per append on an O_APPEND descriptor: a process that dies keeps
    // every line written before; the lines never claim more than the server took.
    if (fd_ < 0) fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) throw FileError(file_, "write", errno);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(file_, "write", errno);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // written_ counts appends, not lines: a Starting for many names is one append and needs one
    // sync.
    const auto mine = ++written_;
    // The writer thread starts with the first append, so a manifest that is only loaded and
    // compacted never starts one.
    if (!syncer_.joinable()) syncer_ = std::thread([this] { syncLoop(); });
    wake_.notify_one();
    if (!wait) return;
    awaitSync(lock, mine);
}

void Manifest::awaitSync(std::unique_lock<std::mutex>& lock, unsigned long long upTo) {
    // A positive waiting_ makes the writer skip its 50 ms gathering; the notify wakes it if it is
    // gathering already.
    ++waiting_;
    wake_.notify_one();
    synced_.wait(lock, [&] { return onDisk_ >= upTo; });
    --waiting_;
    checkSynced();
}

void Manifest::Flush() {
    std::unique_lock lock(mutex_);
    // With nothing written, onDisk_ already equals written_ (0 >= 0), so this returns at once
    // without any writer thread and only checks for a failure.
    awaitSync(lock, written_);
}

Manifest::~Manifest() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (syncer_.joinable()) syncer_.join();
    if (fd_ >= 0) ::close(fd_);
}

void Manifest::Starting(const std::string& name) {
    if (!RecordableName(name)) return;
    // Synced before the transfer begins, so after a crash the name is at worst unknown and is sent
    // again, never wrongly taken as current.
    append({name}, ManifestEntry{}, "try\t" + name + "\n", true);
}

void Manifest::Starting(const std::vector<std::string>& names) {
    std::vector<std::string> recordable;
    std::string lines;
    for (const auto& name : names) {
        if (!RecordableName(name)) continue;
        recordable.push_back(name);
        lines += "try\t" + name + "\n";
    }
    if (!recordable.empty()) append(recordable, ManifestEntry{}, lines, true);
}

void Manifest::Accepted(const std::string& name, long long size, const std::string& hash) {
    if (!RecordableName(name)) return;
    append({name}, ManifestEntry{size, hash}, "put\t" + std::to_string(size) + "\t" + hash + "\t" + name + "\n", false);
}

void Manifest::Deleted(const std::string& name) {
    // Synced before the next deletion: a lost line would have the next run delete a page that is gone.
    if (!RecordableName(name)) return;
    append({name}, std::nullopt, "del\t" + name + "\n", true);
}

std::vector<std::string> SitePictureFiles(const std::string& pattern, const fs::path& appDir) {
    const auto slash = pattern.rfind('/');
    // The pattern's folder part, taken from appDir when relative, must be the site's HTML folder,
    // or there are no pictures.
    fs::path folder = slash == std::string::npos ? appDir : fs::path(pattern.substr(0, slash + 1));
    if (folder.is_relative()) folder = appDir / folder;
    std::error_code ec;
    if (!fs::equivalent(folder, HtmlDirectory(appDir), ec)) return {};
    std::vector<std::string> pictures;
    const std::string prefix =
        (slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1)) + kPicturesFolderName + "/";
    // Only the pictures themselves: a ".tmp" left by a write that was cut off stays here.
    for (const std::string& entry : BuildFileList(prefix + "*.jpg", appDir)) pictures.push_back(entry);
    return pictures;
}

UploadPlan MakeUploadPlan(const std::vector<std::string>& files, const fs::path& appDir, const Manifest& manifest,
                          bool changedOnly, const std::vector<std::string>& pictures,
                          const std::set<std::string>& notYetWritten) {
    UploadPlan plan;
    std::set<std::string> local;
    // The pictures first: a page that is up shows its picture.
    std::vector<std::pair<std::string, std::string>> entries;
    // The remote names of pictures carry the pictures folder, so they never clash with a page of
    // the same file name.
    for (const auto& entry : pictures)
        entries.emplace_back(entry, std::string(kPicturesFolderName) + "/" + RemoteName(entry));
    for (const auto& entry : files) entries.emplace_back(entry, RemoteName(entry));
    for (const auto& [entry, name] : entries) {
        UploadPlan::Put put;
        put.entry = entry;
        put.name = name;
        put.local = fs::path(entry).is_relative() ? appDir / entry : fs::path(entry);
        local.insert(put.name);
        // A file that an earlier step will write may not exist yet, so it is sent without being
        // hashed, with an empty hash and size 0.
        if (notYetWritten.count(entry)) {
            plan.puts.push_back(std::move(put));
            continue;
        }
        put.hash = FileHash(put.local, &put.size);
        if (changedOnly) {
            auto it = manifest.entries().find(put.name);
            // An entry with an empty hash is a try of unknown outcome and never counts as
            // unchanged; both the hash and the size must match.
            if (it != manifest.entries().end() && !it->second.hash.empty() && it->second.hash == put.hash &&
                it->second.size == put.size) {
                plan.unchanged.push_back(std::move(put));
                continue;
            }
        }
        plan.puts.push_back(std::move(put));
    }
    // Example: the manifest holds "old.htm" but no listed file has that remote name; with
    // changedOnly it is deleted, otherwise it is only reported as left on the server.
    for (const auto& [name, e] : manifest.entries())
        if (!local.count(name)) (changedOnly ? plan.deletes : plan.leftOnServer).push_back(name);
    return plan;
}

namespace {

// Over SFTP a blank password means a log-on with the user's SSH key, and a
// blank user the one of ~/.ssh/config (or the local one).
bool Missing(const UploadSettings& s) {
    const auto server = ParseFtpHost(s.host);
    const bool ssh = server && server->security == FtpServer::Security::Ssh;
    // The host and the pattern are always required, the user and the password only when the host
    // is not an SSH one; a host that ParseFtpHost cannot read counts as not SSH.
    return (s.user.empty() && !ssh) || (s.password.empty() && !ssh) || s.host.empty() || s.pattern.empty();
}

}  // namespace

UploadCheck CheckUpload(const fs::path& appDir, const UploadSettings& s) {
    if (BuildFileList(s.pattern, appDir).empty()) return UploadCheck::NoFiles;
    if (Missing(s)) return UploadCheck::MissingData;
    return UploadCheck::Ready;
}

UploadCheck PrepareUpload(const fs::path& appDir, const UploadSettings& s, PreparedUpload& prepared) {
    const UploadCheck check = PlanUpload(appDir, s, prepared.manifest, prepared.plan);
    // Compacts only when Ready, rewriting the file for this target with the loaded entries, so the
    // appends that follow go to a file that exists and holds its header.
    if (check == UploadCheck::Ready) prepared.manifest.Compact();
    return check;
}

UploadCheck PlanUpload(const fs::path& appDir, const UploadSettings& s, Manifest& manifest, UploadPlan& plan,
                       const FolderChange* change) {
    auto files = BuildFileList(s.pattern, appDir);
    // With a change that writes files, an empty folder still gets a plan, because those files will
    // exist by the time of the upload.
    if (files.empty() && !(change && !change->written.empty())) return UploadCheck::NoFiles;
    if (Missing(s)) return UploadCheck::MissingData;
    manifest.Load(UploadTarget{s.host, s.user, s.directory});
    std::set<std::string> notYetWritten;
    if (change) {
        // The folder as the earlier steps would leave it.
        std::erase_if(files, [&](const std::string& entry) {
            const std::string name = RemoteName(entry);
            return change->removed.count(name) && !change->written.count(name);
        });
        std::set<std::string> listed;
        for (const auto& entry : files) listed.insert(RemoteName(entry));
        const std::string pattern = s.pattern;
        const auto slash = pattern.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
        const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
        for (const std::string& name : change->written)
            if (!listed.count(name) && WildcardMatch(namePattern, name)) {
                files.push_back(folder + name);
                notYetWritten.insert(files.back());
            }
    }
    plan = MakeUploadPlan(files, appDir, manifest, s.changedOnly, SitePictureFiles(s.pattern, appDir), notYetWritten);
    return UploadCheck::Ready;
}

}  // namespace gavlin
