/*
 * Helpers for the upload tests. They prepare a site folder and change only the four FTP fields of
 * its configuration record so that they name a test server. They also place pages under HTML, run
 * the upload command with captured output, and read back what landed under the server's root. A
 * site must be configured before Upload so that the command has a server to reach.
 */
#pragma once
// A site directory whose configuration points at a test FTP server.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "servers/ftp_test_server.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"
#include "support/TempDir.h"

namespace gavlin::test {

inline void SetFtpConfig(const std::filesystem::path& dir, const std::string& host, const std::string& user,
                         const std::string& password, const std::string& directory) {
    PrepareApplicationDirectory(dir);
    ConfigRecord c = ReadConfig(dir);
    c.FTPHostName = host;
    c.FTPLogonName = user;
    c.FTPLogonPassword = password;
    c.FTPUploadDirectory = directory;
    WriteRecord(RecordPath<ConfigRecord>(dir), 1, c);
}

inline void PointAt(const std::filesystem::path& dir, const FtpTestServer& server,
                    const std::string& directory = "www") {
    // The server's host and port go in the Host box as one string, with the server's fixed user
    // and password.
    SetFtpConfig(dir, server.hostPort(), FtpTestServer::kUser, FtpTestServer::kPassword, directory);
}

inline void WritePage(const TempDir& site, const std::string& name, const std::string& content) {
    site.write("HTML/" + name, content);
}

// The upload command's status and output.
struct Outcome {
    int status;
    std::string out, err;
};

inline Outcome Upload(const TempDir& site, std::vector<std::string> options = {}) {
    std::ostringstream out, err;
    // Both streams are captured so a test can check the exit status and what was printed as well
    // as the server's files.
    int status = RunCommand("upload", site.path(), out, err, {{}, options, 0});
    return {status, out.str(), err.str()};
}

inline std::string ServerFile(const FtpTestServer& server, const std::string& path) {
    return ReadWholeFile(server.root() / path);
}

}  // namespace gavlin::test
