/*
 * Tries, on a connected client and in its current remote directory, the steps an upload needs. A
 * small file is written to the local temporary directory, put up as ".gavlin-check.part", renamed
 * to kCheckFileName, and then deleted. Each step waits for its event, and the first refusal ends
 * the check. The local file is removed in every case.
 */
#include "platform/FtpWriteCheck.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace gavlin {

namespace fs = std::filesystem;

std::string CheckWriteRenameDelete(FtpClient& ftp) {
    std::error_code ec;
    // The process id keeps two concurrent checks apart; if no temporary directory is found, ec is
    // set and the file lands in the current directory.
    const fs::path local = fs::temp_directory_path(ec) / ("gavlin-check-" + std::to_string(::getpid()));
    {
        std::ofstream out(local, std::ios::binary | std::ios::trunc);
        out << "A check by Gavlin; it deletes this file at once.\n";
        if (!out) return "cannot make a local file to send: " + local.string();
    }
    const std::string part = std::string(kCheckFileName) + ".part";
    std::string problem;
    if (ftp.PutFile(local, kCheckFileName, part) != FtpClient::Start::Started) {
        problem = "the client is busy";
    } else if (FtpEvent put = ftp.WaitEvent(); put.kind != FtpEvent::Kind::Completed) {
        if (put.renameRefused) {
            problem = "the server refuses to rename " + part + " to " + kCheckFileName +
                      " (pages could not replace the old ones whole): " + put.text;
            // After a refused rename the .part file holds the check's content, so it is deleted;
            // that delete's outcome is not reported.
            if (ftp.DeleteFile(part) == FtpClient::Start::Started) ftp.WaitEvent();
        } else {
            problem = "the server refuses to write " + part + ": " + put.text;
        }
    } else if (ftp.DeleteFile(kCheckFileName) != FtpClient::Start::Started) {
        problem = "the client is busy";
    } else if (FtpEvent del = ftp.WaitEvent(); del.kind != FtpEvent::Kind::Completed) {
        problem = std::string("the server refuses to delete ") + kCheckFileName + ": " + del.text;
    }
    fs::remove(local, ec);
    return problem;
}

}  // namespace gavlin
