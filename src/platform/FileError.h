#pragma once
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace gavlin {

// A file operation that failed. The message names the file and what failed,
// ready for the operator; the file and the system's error number are kept
// apart as well, so that a window can show the name in the file system's
// encoding and callers can tell a full disk from a missing file.
class FileError : public std::runtime_error {
public:
    // "Could not <action> <file>: <the system's text for errnum>".
    FileError(const std::filesystem::path& file, const std::string& action, int errnum);
    // A message of its own about file; where it names the file it does so as file.string().
    FileError(const std::filesystem::path& file, const std::string& message);

    const std::filesystem::path& file() const { return file_; }
    // The errno value of the failure, 0 when it was not a system error.
    int code() const { return code_; }
    // The message around the file's name: what() is before() + file().string() + after()
    // when namesFile(), otherwise before() alone.
    const std::string& before() const { return before_; }
    const std::string& after() const { return after_; }
    bool namesFile() const { return namesFile_; }

private:
    std::filesystem::path file_;
    int code_ = 0;
    std::string before_, after_;
    bool namesFile_ = false;
};

}  // namespace gavlin
