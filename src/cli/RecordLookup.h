#pragma once
// How the record commands find the one record a key names: users by alias or
// e-mail address, items by page name, categories by name, each compared
// trimmed and without regard to the case of ASCII letters, as file names and
// e-mail addresses are everywhere else in Gavlin.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Commands.h"
#include "store/RecordEdits.h"
#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

inline bool NamesUser(std::string_view b, const std::string& key) {
    return SameKey(FieldText<&UserRecord::Alias>(b), key) || SameKey(FieldText<&UserRecord::Email>(b), key);
}
inline bool NamesItem(std::string_view b, const std::string& key) {
    return SameKey(FieldText<&AuctionRecord::FileName>(b), key);
}
inline bool NamesCategory(std::string_view b, const std::string& key) {
    return SameKey(FieldText<&CategoryRecord::CatName>(b), key);
}

// The one record that key names, as loaded now; or, after one line on
// standard error, none. kind: "user"; kinds: "users", also the command that
// lists them; undone: what did not happen ("deleted").
template <class R>
std::optional<LoadedRecord> FindOneRecord(const CliContext& c, const char* kind, const char* kinds,
                                          const std::string& key, bool (*names)(std::string_view, const std::string&),
                                          const char* undone) {
    std::vector<LoadedRecord> found;
    ForEachRecordRaw(RecordPath<R>(c.dir), R::Length, [&](RecordNo n, std::string_view b) {
        if (names(b, key)) found.push_back({n, std::string(b)});
        return true;
    });
    if (found.empty()) {
        c.err << "gavlin: no " << kind << " '" << key << "' on file.\n";
        return std::nullopt;
    }
    if (found.size() > 1) {
        c.err << "gavlin: '" << key << "' names " << found.size() << ' ' << kinds << "; nothing was " << undone
              << ". Give a key that names one (see 'gavlin " << kinds << "').\n";
        return std::nullopt;
    }
    return found.front();
}

}  // namespace gavlin
