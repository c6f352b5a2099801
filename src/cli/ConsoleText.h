#pragma once
// The command line's two output streams. Record text is ISO-8859-1 bytes:
// written unchanged to files and pipes, in the terminal's encoding to a
// terminal. A percentage line on a terminal's standard error shows progress.
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace gavlin {

struct ConsoleOptions {
    bool quiet = false;          // -q: no status lines, no progress
    bool outIsTerminal = false;  // standard output is a terminal
    bool errIsTerminal = false;  // standard error is a terminal
    std::string charset;         // the terminal's encoding, as the locale names it ("UTF-8")
    // The terminals and the encoding of this process (LC_ALL, LC_CTYPE, LANG).
    static ConsoleOptions FromProcess(bool quiet);
};

// A status line never spans lines: control characters of a record value
// (CR, LF, tab, ...) are shown escaped as \r, \n, \t or \xHH.
std::string EscapeControls(std::string_view line);

// ISO-8859-1 text in a terminal's encoding. C1 control characters, which a
// terminal would act on, are shown escaped; a character the encoding lacks
// becomes its nearest equivalent or "?". A line that is already UTF-8 (a file
// name in an error) goes to a UTF-8 terminal as it is.
std::string ToTerminalText(std::string_view latin1, const std::string& charset);

// A value typed on the command line as record text: under a UTF-8 locale,
// valid UTF-8 becomes ISO-8859-1 (a character beyond it becomes "?", as in
// the windows); other bytes are taken as they are.
std::string FromTerminalText(std::string_view text, const std::string& charset);

// The percentage on a terminal's standard error, rewritten in place.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    ~ProgressLine() { erase(); }
    void show(int percent);
    void erase();

private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    int last_ = -1;
};

// Passes whole lines on to a target stream: converted for a terminal, or
// dropped (quiet). Any progress line is erased before a line is written.
class ConsoleStream : public std::ostream {
public:
    ConsoleStream(std::ostream& target, const ConsoleOptions& options, bool terminal, bool discard,
                  ProgressLine* progress);
    ~ConsoleStream() override;
    void showPercent(int percent);
    // Whether the lines go to a terminal (and are shown in its encoding).
    bool toTerminal() const;
    // Hands every whole line (without its line end) also to observer, even
    // when the stream is quiet: the site's log keeps what -q does not show.
    void observe(std::function<void(std::string_view)> observer);

private:
    class Buffer;
    std::unique_ptr<Buffer> buffer_;
};

}  // namespace gavlin
