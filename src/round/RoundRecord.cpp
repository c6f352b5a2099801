// The round record, gavlin.rounds: what each round did, as data, so that
// status and the dry run never read it back out of gavlin.log's sentences.
// One line a round, fields separated by tabs:
//   1 <TAB> started (seconds since 1970) <TAB> started (as gavlin.log writes it) <TAB> signal
//     <TAB> summary <TAB> NAME=OUTCOME:MILLISECONDS ... (one field a step)
// The summary has its tabs, line ends and backslashes written \t, \n, \\.
// Lines are appended in one write each; at kRoundRecordBytes the file is
// rewritten with its last lines (a new file renamed over it).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/FileError.h"
#include "round/Round.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kRoundRecordBytes = 64 * 1024;
constexpr std::size_t kRoundsKept = 100;

const char* const kOutcomes[] = {"done", "failed", "skipped", "blocked", "stopped"};

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string> Split(const std::string& line, char by) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const auto end = line.find(by, at);
        parts.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

std::string Line(const RoundResult& r) {
    std::string line = "1\t" + std::to_string(static_cast<long long>(r.started)) + "\t" + Escaped(r.when) + "\t" +
                       std::to_string(r.signal) + "\t" + Escaped(r.summary);
    for (const StepResult& s : r.steps)
        line += "\t" + s.name + "=" + kOutcomes[static_cast<int>(s.outcome)] + ":" + std::to_string(s.time.count());
    return line + "\n";
}

std::optional<RoundResult> Parse(const std::string& line) {
    const std::vector<std::string> f = Split(line, '\t');
    if (f.size() < 5 || f[0] != "1") return std::nullopt;
    RoundResult r;
    try {
        r.started = static_cast<std::time_t>(std::stoll(f[1]));
        r.signal = std::stoi(f[3]);
        r.when = Unescaped(f[2]);
        r.summary = Unescaped(f[4]);
        for (std::size_t i = 5; i < f.size(); ++i) {
            const auto eq = f[i].find('='), colon = f[i].rfind(':');
            if (eq == std::string::npos || colon == std::string::npos || colon < eq) return std::nullopt;
            StepResult s;
            s.name = f[i].substr(0, eq);
            const std::string outcome = f[i].substr(eq + 1, colon - eq - 1);
            int o = 0;
            while (o < 5 && outcome != kOutcomes[o]) ++o;
            if (o == 5) return std::nullopt;
            s.outcome = static_cast<StepOutcome>(o);
            s.time = std::chrono::milliseconds(std::stoll(f[i].substr(colon + 1)));
            r.steps.push_back(std::move(s));
        }
    } catch (const std::exception&) {
        return std::nullopt;  // a damaged line is no round
    }
    return r;
}

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    if (!FileExists(file)) return lines;
    std::istringstream in(ReadWholeFile(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string RecordRound(const fs::path& dir, const RoundResult& round) {
    const fs::path file = dir / kRoundRecordName;
    try {
        std::error_code ec;
        if (const auto size = fs::file_size(file, ec); !ec && size >= kRoundRecordBytes) {
            std::vector<std::string> lines = Lines(file);
            if (lines.size() > kRoundsKept) lines.erase(lines.begin(), lines.end() - kRoundsKept);
            std::string kept;
            for (const auto& l : lines) kept += l + "\n";
            ReplaceFileAtomically(file, dir / (std::string(kRoundRecordName) + ".$$$"), kept);
        }
        const std::string line = Line(round);
        // Never through a planted link; one write a round.
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw FileError(file, "open", errno);
        const ssize_t n = ::write(fd, line.data(), line.size());
        const int error = n < 0 ? errno : ENOSPC;
        ::close(fd);
        if (n != static_cast<ssize_t>(line.size())) throw FileError(file, "write", error);
    } catch (const FileError& e) {
        return std::string("gavlin: the round was not added to its record (") + e.what() +
               "); status and the dry run do not know of it.";
    }
    return {};
}

std::vector<RoundResult> RecordedRounds(const fs::path& dir, std::size_t most) {
    std::vector<RoundResult> rounds;
    const std::vector<std::string> lines = Lines(dir / kRoundRecordName);
    for (auto it = lines.rbegin(); it != lines.rend() && rounds.size() < most; ++it)
        if (auto r = Parse(*it)) rounds.insert(rounds.begin(), std::move(*r));
    return rounds;
}

}  // namespace gavlin
