#pragma once
// The steps that turn a saved mail message into form fields: splitting it into
// lines, joining a recognised message into one text, decoding that text and
// looking up the value of a key. They work on bytes; any byte may appear.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gavlin {

// The lines of a text file; a line ends at CR LF, at LF or at CR. A last line
// without a line end counts; nothing after the last line end makes no line.
std::vector<std::string_view> SplitLines(std::string_view text);

struct CollectedMessage {
    bool recognised = false;       // a line of the sender's own holds one of the six form markers
    bool quotedPrintable = false;  // that first marker line holds a "=3D" marker
    std::string joined;            // the sender's own lines trimmed and joined (empty when not recognised)
    // Why a message whose markers are none of its sender's own is passed
    // over ("quoted", ...), or empty.
    std::string_view notOwn;
};

// Finds the first line of the sender's own that holds a form marker and, when
// there is one, joins the sender's own lines of the message into one text; in
// a quoted-printable message a "=" that ends a line is a soft line break and
// is dropped. Lines quoted with ">" and everything from a forwarded or
// attached message on are not the sender's own, and a delivery report holds
// none of its sender's own: forms in them were sent before, by someone.
CollectedMessage CollectMessage(std::string_view fileContent);

// The value of the first header field called name (any letter case) in the
// header of a message (its lines up to the first empty one), with its folded
// lines joined and trimmed; nullopt when the header has no such field.
std::optional<std::string> HeaderField(const std::vector<std::string_view>& lines, std::string_view name);
// Whether the header's Return-Path is empty ("<>"): mail that nobody may
// answer, such as a delivery report.
bool HasEmptyReturnPath(const std::vector<std::string_view>& lines);

// Form decoding of one joined text: "%XX" gives one character (CR and LF give
// a blank), "+" gives a blank and, in a quoted-printable message only, "=3D"
// gives "=". Only the text up to its last non-blank character is used.
std::string DecodeText(std::string_view joined, bool quotedPrintable);

// The text in which the keys of a form are looked up: decoded as DecodeText
// decodes it, except that a decoded "&", "=" or "%" stays written "%26",
// "%3D" or "%25". So what a visitor typed can neither end a value nor read
// as a key, and a value found in it is decoded by DecodeFormValue.
std::string FormText(std::string_view joined, bool quotedPrintable);
// A value (or a whole text) of a FormText with those three decoded:
// DecodeFormValue(FormText(j, q)) is DecodeText(j, q).
std::string DecodeFormValue(std::string_view value);
// The value of key in a FormText (see KeyValue), decoded.
std::optional<std::string> FormValue(std::string_view formText, std::string_view key);

// The value of key (its name with its "=") in a decoded text: the text after
// the first place where key stands with at least one character after it, up
// to the next "&" or the last non-blank character. Empty optional when the
// key does not stand in the text so.
std::optional<std::string_view> KeyValue(std::string_view text, std::string_view key);
inline bool HoldsKey(std::string_view text, std::string_view key) {
    return KeyValue(text, key).has_value();
}

// Whether a bid or minimum bid, trimmed, is wholly a number as the records
// compare amounts: digits with at most one decimal point, no sign, no
// currency, no thousands separator ("32.50", "30", ".5", "7.").
bool IsPlainAmount(std::string_view amount);

inline constexpr std::string_view kRegisterMarker = "GAVLIN=REGISTER";
inline constexpr std::string_view kNewAuctionMarker = "GAVLIN=NEWAUCTION";
inline constexpr std::string_view kNewBidMarker = "GAVLIN=NEWBID";

}  // namespace gavlin
