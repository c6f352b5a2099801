/*
 * Maps each long e-mail address to its record key so that an address cut short in a record can be
 * widened back to its whole form. Load passes every line of the addresses file through add, which
 * drops short addresses, addresses with control characters, and any address whose key is already
 * kept. full then returns the kept address only when it extends the stored one.
 */
#include "store/FullAddresses.h"

#include "store/RecordFile.h"
#include "store/Text.h"

namespace gavlin {

namespace {

constexpr std::size_t kAddressWidth = 25;  // Email of a user, SellerEmail of an auction

bool StartsAlike(std::string_view full, std::string_view start) {
    return full.size() >= start.size() && UpperAscii(full.substr(0, start.size())) == UpperAscii(start);
}

}  // namespace

std::filesystem::path FullAddressesPath(const std::filesystem::path& dir) {
    return dir / kFullAddressesFileName;
}

bool IsLongAddress(std::string_view address) {
    return TrimView(address).size() > kAddressWidth;
}

FullAddresses FullAddresses::Load(const std::filesystem::path& dir) {
    FullAddresses book;
    const auto file = FullAddressesPath(dir);
    if (!FileExists(file)) return book;
    const std::string text = ReadWholeFile(file);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        book.add(std::string_view(text).substr(at, end - at));
        // A CR LF pair leaves an empty line between the two characters, and add rejects that line
        // as too short.
        at = end + 1;
    }
    return book;
}

std::string FullAddresses::full(std::string_view stored) const {
    const std::string s = Trim(stored);
    if (s.empty()) return s;
    const std::string* kept = byKey(s);
    // The stored address gives way only when the kept one is longer and begins with the stored
    // text, letter case aside. Otherwise the trimmed stored address is returned unchanged.
    if (kept && kept->size() > s.size() && StartsAlike(*kept, s)) return *kept;
    return s;
}

const std::string* FullAddresses::byKey(std::string_view address) const {
    auto it = byKey_.find(EmailKey(address));
    return it == byKey_.end() ? nullptr : &it->second;
}

bool FullAddresses::add(std::string_view address) {
    const std::string a = Trim(address);
    if (!IsLongAddress(a)) return false;
    for (char c : a)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    // On a duplicate key the first address added stays and this call returns false.
    return byKey_.emplace(EmailKey(a), a).second;
}

}  // namespace gavlin
