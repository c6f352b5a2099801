/*
 * Small helpers the page generators share: a check for files too small to generate from, the mode
 * comment, the key categories are matched by, and a wrapper that turns a file error into a shown
 * message.
 */
#include "html/PageCommon.h"

#include <exception>

#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

bool NearlyEmpty(const std::filesystem::path& file) {
    if (!FileExists(file)) return true;
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // A size that cannot be read counts as not nearly empty.
    return !ec && size < 2;
}

std::string ModeComment(const ConfigRecord& config) {
    return config.CommercialMode == "N"
               ? "<!-- This Page Created by Orvantixs Gavlin 1.0 Running in NONCOMMERCIAL Mode -->"
               : "<!-- This Page Created by Orvantixs Gavlin 1.0 Running in COMMERCIAL Mode -->";
}

std::string CategoryKey(const std::string& name) {
    return UpperAscii(TrimView(name));
}

PageResult ReportFailures(Messenger& messenger, const std::function<PageResult()>& body) {
    try {
        return body();
    } catch (const FileError& e) {
        messenger.showFileError(e, kAppTitle);
        return PageResult::Failed;
    }
}

}  // namespace gavlin
