#pragma once
// The one shape of a failure that the core hands to either front end: what
// failed (naming the file, server or step), why (the system's or the server's
// own words) and what the operator can do about it. A window shows it in a box,
// a command prints it on standard error and notes it in gavlin.log; neither
// rewords it.
#include <string>
#include <utility>

#include "platform/FileError.h"

namespace gavlin {

// A library's message without the error number it appends ("... failed
// (errno: 115)"): the words say what happened, the number tells the operator
// nothing.
inline std::string WithoutErrorNumber(std::string text) {
    for (std::size_t at; (at = text.find("(errno: ")) != std::string::npos;) {
        const std::size_t close = text.find(')', at);
        if (close == std::string::npos) break;
        std::size_t from = at;
        while (from > 0 && text[from - 1] == ' ') --from;
        text.erase(from, close + 1 - from);
    }
    return text;
}

struct Failure {
    std::string what;  // "Could not save the settings"
    std::string why;   // "No space left on device" (may be empty)
    std::string todo;  // "Free some space and save again." (may be empty)

    // "what: why. todo" with the empty parts left out; one paragraph for a box or a line.
    std::string text() const {
        std::string out = what;
        if (!why.empty()) out += (out.empty() ? "" : ": ") + why;
        if (!out.empty() && out.back() != '.' && out.back() != '?' && out.back() != '!') out += '.';
        if (!todo.empty()) out += (out.empty() ? "" : " ") + todo;
        return out;
    }

    // A file error as a failure: FileError's message already names the file and the system's words.
    static Failure From(const FileError& e, std::string todo = {}) { return Failure{e.what(), {}, std::move(todo)}; }
};

}  // namespace gavlin
