#pragma once
// "Test" in the configuration window and "gavlin config check": log on to the
// POP3, SMTP and FTP servers with the site's settings, without fetching or
// deleting mail, sending a message or uploading a page, and say per server
// what worked or why not. SMTP goes as far as a message would before its
// recipients (MAIL FROM with the site's address, taken back with RSET); a
// TLS port written without the TLS scheme is told within seconds; the FTP
// check stores, renames and deletes a small file of its own in the upload
// directory.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace gavlin {

struct ServerCheck {
    enum class Outcome { Works, Fails, NotSet } outcome = Outcome::NotSet;
    std::string line;  // "POP3 pop.example.com: ..." for the operator
};

// With cancel set meanwhile, the check under way stops within about a second
// and the servers not yet tried are left out.
std::vector<ServerCheck> CheckSettings(const std::filesystem::path& dir, const std::atomic<bool>* cancel = nullptr);

// What about the site itself would surprise its visitors, one sentence a
// line: receipts that can carry no links, a site without categories, pages
// that lack the look the site uses. Empty when nothing is amiss; a file that
// cannot be read is named in a line of its own.
std::vector<std::string> SiteWarnings(const std::filesystem::path& dir);

}  // namespace gavlin
