#pragma once
// "Test" in the configuration window and "gavlin config check": log on to the
// POP3, SMTP and FTP servers with the site's settings, without fetching or
// deleting mail or sending a message (the FTP check stores, renames and
// deletes a small file of its own in the upload directory), and say per
// server what worked or why not.
#include <filesystem>
#include <string>
#include <vector>

namespace gavlin {

struct ServerCheck {
    enum class Outcome { Works, Fails, NotSet } outcome = Outcome::NotSet;
    std::string line;  // "POP3 pop.example.com: ..." for the operator
};

std::vector<ServerCheck> CheckSettings(const std::filesystem::path& dir);

}  // namespace gavlin
