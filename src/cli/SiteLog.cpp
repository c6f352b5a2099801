/*
 * Keeps the site's log through one append-only descriptor per command. The constructor may first
 * move a full log aside, then opens the file without following links or blocking, refuses anything
 * that is not a regular file, and takes away group and other access. write builds each line from
 * the time, the command name, a mark for the kind and the escaped text, and sends it in one write
 * call. Failures are never thrown: they are kept and handed out by takeProblem.
 */
#include "cli/SiteLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "cli/ConsoleText.h"

namespace gavlin {

std::string LogTimestamp(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[40];
    // The formatted text is 25 characters, well inside 40. strftime returns 0 only if it did not
    // fit, which would give an empty string.
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(text, n);
}

SiteLog::SiteLog(const std::filesystem::path& dir, std::string command, bool rotate)
    : file_(dir / kLogFileName), command_(std::move(command)) {
    if (rotate) {
        struct stat st {};
        const auto old = dir / kOldLogFileName;
        // The log is moved aside only when lstat finds a regular file of at least kLogRotateBytes.
        // A missing log, or a link in its place, is left alone, and a failed rename only records
        // the reason while writing goes on to the same file.
        if (::lstat(file_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uintmax_t>(st.st_size) >= kLogRotateBytes && ::rename(file_.c_str(), old.c_str()) != 0)
            notMovedAside_ = "gavlin: the log " + file_.string() + " could not be moved aside to " + old.string() +
                             " (" + std::strerror(errno) + "); it goes on growing.";
    }
    // Never through a planted link, never blocking on a pipe put in its place.
    fd_ = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        problem_ = std::strerror(errno);
        return;
    }
    struct stat st {};
    // An open that succeeded on a pipe or device is closed, and fd_ = -1 makes every later write
    // do nothing.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem_ = "it is not a regular file";
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Private like the other files of the site: it quotes the visitors' mail.
    if ((st.st_mode & 077) != 0) ::fchmod(fd_, 0600);
}

SiteLog::~SiteLog() {
    if (fd_ >= 0) ::close(fd_);
}

void SiteLog::write(Kind kind, std::string_view text) {
    if (fd_ < 0) return;
    const char* mark = kind == Kind::Problem ? " ! " : kind == Kind::Summary ? " = " : "   ";
    std::string line = LogTimestamp(std::time(nullptr)) + " " + command_ + mark + EscapeControls(text) + "\n";
    // One write a line: lines of two commands never mix.
    ssize_t n = ::write(fd_, line.data(), line.size());
    // A short write or an error is recorded, but only the first problem is kept. A negative n
    // reports errno, while a short positive count is reported as a full disk.
    if (n != static_cast<ssize_t>(line.size()) && problem_.empty())
        problem_ = n < 0 ? std::strerror(errno) : "the disk is full";
}

std::string SiteLog::takeProblem() {
    // The rotation failure is handed out once through the exchange. The write failure is handed
    // out at most once through problemTaken_, and when both exist they are joined by a newline.
    std::string text = std::exchange(notMovedAside_, {});
    if (problem_.empty() || problemTaken_) return text;
    problemTaken_ = true;
    if (!text.empty()) text += '\n';
    return text + "gavlin: the log " + file_.string() + " cannot be written (" + problem_ + "); the command goes on.";
}

std::string CommandSummary(const std::string& command, std::string summary, int exitStatus) {
    if (summary.empty()) summary = command + (exitStatus == 0 ? ": finished" : ": failed");
    // Example: command "round", an empty summary and exit status 2 give "round: failed (exit
    // status 2)". A status of 128 or above adds no number.
    if (exitStatus != 0 && exitStatus < 128) summary += " (exit status " + std::to_string(exitStatus) + ")";
    return summary;
}

}  // namespace gavlin
