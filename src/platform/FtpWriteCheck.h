#pragma once
// What an upload needs the server to allow, tried on a connected client in
// its current directory: a small file ".gavlin-check" goes up under a
// temporary name, is renamed to its name and deleted again. Works for FTP
// and SFTP alike.
#include <string>

#include "platform/FtpClient.h"

namespace gavlin {

inline constexpr const char* kCheckFileName = ".gavlin-check";

// Empty when the server allowed all three; else which step it refused, with its words.
std::string CheckWriteRenameDelete(FtpClient& ftp);

}  // namespace gavlin
