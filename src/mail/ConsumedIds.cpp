/*
 * Keeps consumed.ids as a plain list: each change reads the whole list, edits it in memory and
 * rewrites it through WriteIds, which writes a temporary file, syncs it and renames it over the
 * old one.
 */
#include "mail/ConsumedIds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "store/FileError.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace {

constexpr const char* kFile = "consumed.ids";

void WriteIds(const std::filesystem::path& dir, const std::vector<std::string>& ids) {
    const auto file = dir / kFile;
    // An empty list removes the file rather than leaving it empty.
    if (ids.empty()) {
        DeleteFile(file);
        return;
    }
    const auto tmp = dir / "consumed.ids.tmp";
    std::string text;
    for (const auto& id : ids) text += id + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw FileError(tmp, "write", errno);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // errno is saved before close, which may change it.
    const int e = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmp.c_str());
        throw FileError(tmp, "write", e);
    }
    if (std::rename(tmp.c_str(), file.c_str()) != 0) throw FileError(file, "rename", errno);
    // Syncing the directory makes the rename durable; a directory that cannot be opened is not
    // synced.
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

}  // namespace

std::vector<std::string> ReadConsumedIds(const std::filesystem::path& dir) {
    std::vector<std::string> ids;
    std::error_code ec;
    if (!std::filesystem::exists(dir / kFile, ec)) return ids;
    const std::string text = ReadWholeFile(dir / kFile);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string id = text.substr(start, end - start);
        // CR is stripped and blank lines are skipped, so CR LF files and a trailing newline read
        // alike.
        if (!id.empty() && id.back() == '\r') id.pop_back();
        if (!id.empty()) ids.push_back(std::move(id));
        start = end + 1;
    }
    return ids;
}

void ForgetConsumedIds(const std::filesystem::path& dir, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::vector<std::string> kept;
    for (auto& id : ReadConsumedIds(dir))
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) kept.push_back(std::move(id));
    WriteIds(dir, kept);
}

void AddConsumedIds(const std::filesystem::path& dir, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    std::vector<std::string> all = ReadConsumedIds(dir);
    // Existing ids keep their order and new ones go at the end; because all grows as they are
    // added, an id repeated in ids is written once.
    for (const auto& id : ids)
        if (std::find(all.begin(), all.end(), id) == all.end()) all.push_back(id);
    WriteIds(dir, all);
}

}  // namespace gavlin
