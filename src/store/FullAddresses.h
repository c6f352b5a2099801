#pragma once
// Visitors' e-mail addresses longer than the record fields that hold them
// (Email and SellerEmail keep 25 characters). The records keep the cut
// address and go on matching users and bids by it; addresses.txt beside them
// keeps each long address whole, one a line, so that mail to that person goes
// to the real address. The key of an entry is the address as the records
// compare it (EmailKey: its first 25 characters, trimmed, in upper case), so
// two addresses that the records would store alike cannot both be kept.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gavlin {

inline const char* const kFullAddressesFileName = "addresses.txt";

std::filesystem::path FullAddressesPath(const std::filesystem::path& dir);

// Whether the records would cut this address (trimmed).
bool IsLongAddress(std::string_view address);

class FullAddresses {
public:
    // The addresses kept for the site in dir; none when the file is missing. Throws FileError.
    static FullAddresses Load(const std::filesystem::path& dir);

    // Where mail goes for an address as a record holds it: the kept address
    // whose start is the stored one, else the stored address trimmed.
    std::string full(std::string_view stored) const;
    // The address kept under the key of this one, or nullptr.
    const std::string* byKey(std::string_view address) const;
    // Keeps a long address unless one is kept under its key already; returns
    // whether it was added.
    bool add(std::string_view address);

private:
    std::unordered_map<std::string, std::string> byKey_;
};

}  // namespace gavlin
