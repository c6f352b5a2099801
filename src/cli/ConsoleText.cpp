/*
 * Turns record text into what a terminal can show, and typed text back into record text. Status
 * text is kept as ISO-8859-1 bytes: C0 and C1 control characters are escaped, and the result is
 * converted to the terminal's encoding. FromProcess reads once whether standard output and
 * standard error are terminals, and which encoding the locale names. ConsoleStream's Buffer
 * gathers bytes until a line ends. It hands each whole line to an observer and, unless the stream
 * is quiet, writes the converted line to its target. Before each line it erases the ProgressLine
 * that the streams share, so a percentage never runs into a status line.
 */
#include "cli/ConsoleText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace gavlin {

ConsoleOptions ConsoleOptions::FromProcess(bool quiet) {
    ConsoleOptions o;
    o.quiet = quiet;
    // isatty gives 1 for a terminal and 0 otherwise, so comparing with 1 counts an error as "not a
    // terminal".
    o.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    o.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    // Asked without changing the process's own locale.
    if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        // The codeset string belongs to loc; it is copied into the std::string here, before
        // freelocale below ends its life.
        o.charset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
    } else {
        // A locale named but not installed (common on fresh machines): its name still tells the encoding.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (!value || !*value) continue;
            std::string locale = value;
            const auto dot = locale.find('.');
            // For LANG=de_DE.UTF-8@euro the dot is at 5 and '@' at 11, so substr(6, 5) gives
            // "UTF-8". Without '@', find gives npos, the length wraps around, and substr takes the
            // rest ("en_US.ISO-8859-1" gives "ISO-8859-1").
            if (dot != std::string::npos) o.charset = locale.substr(dot + 1, locale.find('@') - dot - 1);
            // The first variable that is set and not empty decides, even when it has no dot; in
            // that case charset stays empty.
            break;
        }
    }
    return o;
}

namespace {
void AppendHex(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    // The high nibble comes first, then the low one: byte 0x1B becomes the four characters \x1B.
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Text that is already valid UTF-8 with some non-ASCII in it (a file name in
// an error message) is not ISO-8859-1 record text; converting it again would garble it.
bool IsUtf8WithNonAscii(std::string_view text) {
    bool nonAscii = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // n is the number of continuation bytes the lead byte announces (110xxxxx is 1, 1110xxxx
        // is 2, 11110xxx is 3). A stray continuation byte or 0xF8 and above gets 9, which marks it
        // invalid.
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // This rejects an invalid lead byte, the overlong leads 0xC0 and 0xC1, and a sequence
        // whose last byte (index i + n) would lie past the end.
        if (n == 9 || (n == 1 && c < 0xC2) || (n > 0 && i + n >= text.size())) return false;
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        nonAscii = nonAscii || n > 0;
        i += n + 1;
    }
    // Pure ASCII returns false, so the callers keep it as it is.
    return nonAscii;
}

// Dashes and underscores are ignored and a is uppercased, so "utf8" and "utf-8" both match
// "UTF-8". b is not uppercased, so it must be given in capitals.
bool SameCharset(const std::string& a, const char* b) {
    std::string x, y = b;
    for (char c : a)
        if (c != '-' && c != '_') x += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::string z;
    for (char c : y)
        if (c != '-' && c != '_') z += c;
    return x == z;
}
}  // namespace

std::string EscapeControls(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (char ch : line) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes from 128 up pass here (ISO-8859-1 letters); only C0 controls and DEL are escaped.
        // A tab becomes \t and ESC becomes \x1B.
        if (c >= 32 && c != 127) {
            out += ch;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            AppendHex(out, c);
        }
    }
    return out;
}

std::string FromTerminalText(std::string_view text, const std::string& charset) {
    // Anything other than valid UTF-8 with non-ASCII under a UTF-8 locale, such as ISO-8859-1
    // bytes typed as they are, is returned unchanged.
    if (!SameCharset(charset, "UTF-8") || !IsUtf8WithNonAscii(text)) return std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // IsUtf8WithNonAscii has already checked every lead byte, so the invalid case needs no
        // branch here.
        const std::size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
        // Leads 0xC2 and 0xC3 cover U+0080 to U+00FF, the whole ISO-8859-1 range. "é" (C3 A9)
        // gives (0x03 << 6) | 0x29 = 0xE9. A longer sequence such as "€" (E2 82 AC) becomes a
        // single '?'.
        if (n == 1 && c <= 0xC3)
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
        else
            out += n == 0 ? text[i] : '?';
        i += n + 1;
    }
    return out;
}

std::string ToTerminalText(std::string_view latin1, const std::string& charset) {
    if (SameCharset(charset, "UTF-8") && IsUtf8WithNonAscii(latin1)) {
        // Still no C1 control (U+0080 to U+009F) reaches the terminal.
        std::string out;
        for (std::size_t i = 0; i < latin1.size(); ++i) {
            const auto c = static_cast<unsigned char>(latin1[i]);
            const auto next = i + 1 < latin1.size() ? static_cast<unsigned char>(latin1[i + 1]) : 0;
            // In UTF-8 a C1 control is C2 followed by 80 to 9F. The pair is replaced by the code
            // point's escape, so C2 9B becomes \x9B.
            if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
                AppendHex(out, next);
                ++i;
            } else {
                out += latin1[i];
            }
        }
        return out;
    }
    // C1 controls first: they are characters in ISO-8859-1 but commands to a terminal.
    std::string text;
    text.reserve(latin1.size());
    for (char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        // In ISO-8859-1 a C1 control is one byte from 0x80 to 0x9F. Escaping it first makes the
        // escape plain ASCII, which passes every branch below unchanged.
        if (c >= 0x80 && c < 0xA0)
            AppendHex(text, c);
        else
            text += ch;
    }
    // With no known encoding, or an ISO-8859-1 terminal, the escaped bytes go out as they are.
    if (charset.empty() || SameCharset(charset, "ISO-8859-1") || SameCharset(charset, "LATIN1")) return text;
    if (SameCharset(charset, "UTF-8")) {
        std::string out;
        out.reserve(text.size() + text.size() / 8);
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out += ch;
            } else {
                // After the escaping above, every high byte is 0xA0 or more. 0xE9 becomes C3 A9,
                // and 0xA0 becomes C2 A0.
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    // Any other encoding: through iconv, with "?" for what it cannot show.
    iconv_t cd = ::iconv_open((charset + "//TRANSLIT").c_str(), "ISO-8859-1");
    // If iconv cannot make this conversion, the escaped ISO-8859-1 text goes out unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    char* in = text.data();
    std::size_t inLeft = text.size();
    char buffer[256];
    // Each call fills at most the 256-byte buffer, and whatever it produced is appended before the
    // result is looked at.
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full, so the loop goes round with an empty one. Any other
        // error writes '?' and skips one input byte, so the rest of the line is still converted.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += '?';
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(cd);
    return out;
}

void ProgressLine::show(int percent) {
    // A repeated percentage is not rewritten. When disabled, nothing at all is printed, so shown_
    // stays false and erase does nothing.
    if (!enabled_ || percent == last_) return;
    last_ = percent;
    shown_ = true;
    err_ << '\r' << percent << '%' << std::flush;
}

// The four spaces cover the longest text, "100%". The closing '\r' lets the next line start at the
// first column, and resetting last_ lets the same percentage show again after it.
void ProgressLine::erase() {
    if (!shown_) return;
    shown_ = false;
    last_ = -1;
    err_ << "\r    \r" << std::flush;
}

// No put area is ever set, so every character reaches overflow and line_ collects it until a line
// end.
class ConsoleStream::Buffer : public std::streambuf {
public:
    Buffer(std::ostream& target, std::string charset, bool terminal, bool discard, ProgressLine* progress)
        : target_(target), charset_(std::move(charset)), terminal_(terminal), discard_(discard), progress_(progress) {}

    void showPercent(int percent) {
        if (progress_) progress_->show(percent);
    }

protected:
    int_type overflow(int_type c) override {
        // An EOF passed to overflow asks only for a flush. not_eof reports success without adding
        // a character.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        line_ += traits_type::to_char_type(c);
        if (line_.back() == '\n') emit();
        return c;
    }
    // Characters go one by one, so a block holding several line ends is split into several emitted
    // lines.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        for (std::streamsize i = 0; i < n; ++i) overflow(traits_type::to_int_type(s[i]));
        return n;
    }
    // A flush emits even a line without its end, so a prompt shows at once; 0 reports success.
    int sync() override {
        emit();
        target_.flush();
        return 0;
    }

private:
    void emit() {
        if (line_.empty()) return;
        // The observer only ever receives whole lines. A part flushed early waits in observed_
        // until its line end arrives, and the line end is removed before the call.
        if (observer_) {
            observed_ += line_;
            if (observed_.back() == '\n') {
                observed_.pop_back();
                observer_(observed_);
                observed_.clear();
            }
        }
        // The observer has already run at this point, so a quiet stream's lines still reach it.
        if (!discard_) {
            // The progress line is erased first; otherwise the status line would be written after
            // the percentage on the same line.
            if (progress_) progress_->erase();
            target_ << (terminal_ ? ToTerminalText(line_, charset_) : line_);
        }
        line_.clear();
    }

    std::ostream& target_;
    std::string charset_;
    bool terminal_, discard_;
    ProgressLine* progress_;
    std::string line_;
    std::function<void(std::string_view)> observer_;
    std::string observed_;  // a line flushed before its end

    friend class ConsoleStream;
};

// The base is built with no buffer because buffer_ is only made after it. rdbuf then installs the
// buffer and clears the badbit that the null buffer set.
ConsoleStream::ConsoleStream(std::ostream& target, const ConsoleOptions& options, bool terminal, bool discard,
                             ProgressLine* progress)
    : std::ostream(nullptr), buffer_(std::make_unique<Buffer>(target, options.charset, terminal, discard, progress)) {
    rdbuf(buffer_.get());
}

ConsoleStream::~ConsoleStream() {
    // The flush writes out a pending partial line. The last unfinished text is still handed to the
    // observer, so a final line without its end is not lost.
    buffer_->pubsync();
    if (buffer_->observer_ && !buffer_->observed_.empty()) buffer_->observer_(buffer_->observed_);
}

void ConsoleStream::observe(std::function<void(std::string_view)> observer) {
    buffer_->observer_ = std::move(observer);
}

void ConsoleStream::showPercent(int percent) {
    buffer_->showPercent(percent);
}

bool ConsoleStream::toTerminal() const {
    return buffer_->terminal_;
}

}  // namespace gavlin
