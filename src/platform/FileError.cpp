/*
 * Builds FileError's message and splits it into the text before and after the file's name, so that
 * a window can show the name apart from the words around it.
 */
#include "platform/FileError.h"

#include <cstring>

namespace gavlin {

// Both halves use the same strerror text as the whole message, so before() + file().string() +
// after() equals what().
FileError::FileError(const std::filesystem::path& file, const std::string& action, int errnum)
    : std::runtime_error("Could not " + action + " " + file.string() + ": " + std::strerror(errnum)),
      file_(file),
      code_(errnum),
      before_("Could not " + action + " "),
      after_(std::string(": ") + std::strerror(errnum)),
      namesFile_(true) {}

FileError::FileError(const std::filesystem::path& file, const std::string& message)
    : std::runtime_error(message), file_(file) {
    const std::string name = file.string();
    // An empty name, or a message that does not contain it, leaves the whole message in before_
    // with namesFile_ false.
    const std::size_t at = name.empty() ? std::string::npos : message.find(name);
    if (at == std::string::npos) {
        before_ = message;
        return;
    }
    // The message is split at the first place where the name occurs.
    before_ = message.substr(0, at);
    after_ = message.substr(at + name.size());
    namesFile_ = true;
}

}  // namespace gavlin
