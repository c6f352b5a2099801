#include "mail/ConsumedIds.h"

#include <algorithm>
#include <unordered_set>

#include "store/RecordFile.h"

namespace gavlin {

namespace fs = std::filesystem;

std::vector<std::string> ReadConsumedIds(const fs::path& dir) {
    std::vector<std::string> ids;
    const fs::path file = dir / kConsumedIdsFile;
    if (!FileExists(file)) return ids;
    const std::string text = ReadWholeFile(file);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string id = text.substr(pos, end - pos);
        if (!id.empty() && id.back() == '\r') id.pop_back();
        if (!id.empty()) ids.push_back(std::move(id));
        pos = end + 1;
    }
    return ids;
}

void ForgetConsumedIds(const fs::path& dir, const std::vector<std::string>& ids) {
    const fs::path file = dir / kConsumedIdsFile;
    const std::unordered_set<std::string> forget(ids.begin(), ids.end());
    std::string kept;
    bool any = false;
    for (const std::string& id : ReadConsumedIds(dir)) {
        if (forget.count(id)) continue;
        kept += id + "\n";
        any = true;
    }
    if (!any) {
        DeleteFile(file);
        return;
    }
    ReplaceFileAtomically(file, dir / "consumed.$$$", kept);
}

std::string IdFileName(const std::string& messageName) {
    return messageName.substr(0, messageName.size() >= 4 ? messageName.size() - 4 : 0) + ".uid";
}

std::string MessageId(const fs::path& dir, const std::string& messageName) {
    const fs::path file = dir / IdFileName(messageName);
    if (!FileExists(file)) return {};
    std::string id = ReadWholeFile(file);
    // Only the id; a line end that a hand-made file may carry is not part of it.
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    if (id.find('\n') != std::string::npos) return {};
    return id;
}

}  // namespace gavlin
