/*
 * Stateless text helpers shared by the store, each standing alone: trimming that treats only the
 * space character as blank, ASCII-only case changes and case-blind key comparison, a reader and
 * writer of decimal amounts that use from_chars and to_chars so the locale never changes the
 * decimal point, a natural order for file names, and file name checks.
 */
#include "store/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gavlin {

std::string_view TrimView(std::string_view s) {
    // Only character 32 counts as blank, so tabs and line breaks stay; an empty or all-blank text
    // gives an empty view, and "  ab " gives "ab".
    std::size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string Trim(std::string_view s) {
    return std::string(TrimView(s));
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool SameKey(std::string_view a, std::string_view b) {
    // Works on views and folds case one character at a time, so nothing is copied; " ab" and "AB "
    // are the same key.
    a = TrimView(a);
    b = TrimView(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

double NumericValue(std::string_view s) {
    std::string number;
    bool sign = false, digits = false, point = false;
    // Example: " -12.50 kg" skips the blanks, keeps "-12.50" and stops at "k", giving -12.5; "1-2"
    // stops at the second sign and gives 1; "-" or "abc" has no digit and gives 0.
    for (char c : s) {
        if (c == ' ') continue;
        if ((c == '+' || c == '-') && !sign && !digits && !point) {
            sign = true;
            if (c == '-') number += '-';
        } else if (c >= '0' && c <= '9') {
            digits = true;
            number += c;
        } else if (c == '.' && !point) {
            point = true;
            number += c;
        } else {
            break;
        }
        // A sign may only lead: once anything else is read, a later sign ends the number.
        sign = true;
    }
    if (!digits) return 0.0;
    // from_chars ignores the locale: the window program's C library follows the
    // user's (where "12.50" would read as 12), the pages and records never do.
    double v = 0.0;
    const char* first = number.data();
    const char* last = first + number.size();
    auto [end, ec] = std::from_chars(first, last, v);
    // The gathered text never holds an exponent, so out of range can only mean very many digits;
    // the digits before the point decide: any non-zero one means too large, only zeros means too
    // small.
    if (ec == std::errc::result_out_of_range) {
        // Too large reads as infinity and too small as 0, as strtod has it.
        const bool negative = number[0] == '-';
        std::string_view whole(number);
        whole = whole.substr(negative ? 1 : 0);
        whole = whole.substr(0, whole.find('.'));
        const bool large = whole.find_first_not_of('0') != std::string_view::npos;
        v = large ? (negative ? -HUGE_VAL : HUGE_VAL) : 0.0;
    }
    (void)end;
    return v == 0.0 ? 0.0 : v;
}

std::string PlainNumber(double v) {
    // Infinity and NaN, such as the infinity NumericValue gives for a huge amount, are written as
    // "0".
    if (!std::isfinite(v)) return "0";
    // to_chars, not printf: the decimal point must not follow the user's locale.
    char buf[512];
    std::string s(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15).ptr);
    if (s.find_first_of("eE") != std::string::npos) {
        // Rewrite an exponent form in plain decimal, keeping 15 significant digits.
        int exp10 = static_cast<int>(std::floor(std::log10(std::fabs(v))));
        // The decimals put the 15th significant digit in the last place: for 1.5e-7, exp10 is -7
        // and decimals is 21, giving "0.000000150000000000000", which the stripping below turns
        // into "0.00000015".
        int decimals = exp10 >= 14 ? 0 : 14 - exp10;
        s.assign(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals).ptr);
        // Fixed form with 0 decimals writes every integer digit, e.g. 1e20 as 21 digits; the
        // 512-byte buffer holds even the largest double's 309 digits.
        if (exp10 >= 15) {
            // Beyond 15 digits: zero the digits past the 15th significant one.
            std::size_t firstDigit = s.find_first_of("123456789");
            for (std::size_t i = firstDigit, n = 0; i < s.size(); ++i)
                if (s[i] >= '0' && s[i] <= '9' && ++n > 15) s[i] = '0';
        }
        if (s.find('.') != std::string::npos) {
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
        }
    }
    if (s == "-0") s = "0";
    return s;
}

bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    while (i < a.size() && j < b.size()) {
        // Example: "file9" sorts before "file10", because the digit runs, with leading zeros
        // skipped, are 1 and 2 long; runs of equal length compare digit by digit.
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
            if (c != 0) return c < 0;
            // Same value: fewer leading zeros first, so the order is total.
            if ((ei - i) != (ej - j)) return (ei - i) < (ej - j);
            i = ei;
            j = ej;
        } else {
            char x = lower(a[i]), y = lower(b[j]);
            if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            ++i;
            ++j;
        }
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // differ only in case: any fixed order will do
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    return UpperAscii(s.substr(s.size() - suffix.size())) == UpperAscii(suffix);
}

bool IsPlainFileName(std::string_view name) {
    name = TrimView(name);
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length of 3 keeps the NUL character in the set, where a plain literal would end
    // before it; the check runs on the trimmed name.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace gavlin

namespace gavlin {
std::string EmailKey(std::string_view address) {
    // The cut to 25 characters comes before the trim, so leading blanks count towards it; a
    // shorter address is taken whole.
    return UpperAscii(TrimView(address.substr(0, 25)));
}
}  // namespace gavlin
