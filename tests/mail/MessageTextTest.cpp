/*
 * Checks the text handling of incoming form mail and of bid amounts. A message file is split into
 * lines, and CollectMessage decides whether it carries the sender's own form and whether that form
 * is quoted-printable; it joins the trimmed lines into one text or gives the reason the form is
 * not the sender's own. A value is then read by key, either with KeyValue or with FormValue on the
 * text FormText prepares, which finds keys before typed characters are decoded. HeaderField reads
 * fields from the header lines only, and IsPlainAmount tests an amount.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/MessageText.h"

using namespace gavlin;
using namespace std::string_literals;

// CR LF, a lone LF and a lone CR each end a line, and LF followed by CR counts as two ends, giving
// an empty line between. A final line end adds no empty line, so "\r\r\n\n" gives three empty
// lines. The s literal keeps the NUL inside both the string and its line.
TEST(MessageLines, EndAtCrLfLfOrCr) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    for (const Case& c : {Case{"", {}}, Case{"a", {"a"}}, Case{"a\r\nb\r\n", {"a", "b"}}, Case{"a\nb", {"a", "b"}},
                          Case{"a\rb\r", {"a", "b"}}, Case{"a\n\rb", {"a", "", "b"}}, Case{"\r\r\n\n", {"", "", ""}},
                          Case{"x\0y\r\n"s, {"x\0y"s}}}) {
        std::vector<std::string> got;
        // Each piece SplitLines gives is copied into a std::string for the comparison.
        for (auto l : SplitLines(c.text)) got.emplace_back(l);
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
    }
}

// Lines are trimmed of blanks at both ends and joined with nothing, header lines included. The
// first line carrying a marker decides whether the form is quoted-printable (GAVLIN=3D). Only then
// does a line whose last character is = lose it and join the next; = followed by a blank is no
// soft break, and a tab is not trimmed. Recognition looks at single lines, so a marker split by a
// soft line break is not found.
TEST(MessageCollecting, JoinsLinesOfRecognisedMessages) {
    struct Case {
        const char* what;
        std::string file;
        bool recognised, quoted;
        std::string joined;
    };
    for (const Case& c : {
             Case{"no marker", "Subject: hi\r\n\r\nGAVLIN=register\r\n", false, false, ""},
             Case{"plain, lines trimmed", "Subject: x \r\n\r\n  GAVLIN=REGISTER&ALIAS=joe  \r\n&CITY=Rome\r\n", true,
                  false, "Subject: xGAVLIN=REGISTER&ALIAS=joe&CITY=Rome"},
             Case{"plain keeps a final =", "GAVLIN=NEWBID&A=\nB\n", true, false, "GAVLIN=NEWBID&A=B"},
             Case{"plain keeps =3D", "GAVLIN=NEWBID&ITEMBID=3D\n", true, false, "GAVLIN=NEWBID&ITEMBID=3D"},
             Case{"soft line breaks", "GAVLIN=3DREGISTER&ALIAS=3D=\njoe  =\n&CITY=3DRome", true, true,
                  "GAVLIN=3DREGISTER&ALIAS=3Djoe&CITY=3DRome"},
             Case{"= then a blank is no soft break", "GAVLIN=3DNEWBID&A=3Dx= \ny\n", true, true,
                  "GAVLIN=3DNEWBID&A=3Dx=y"},
             Case{"a lone = line", "GAVLIN=3DNEWBID\n =\nz", true, true, "GAVLIN=3DNEWBIDz"},
             Case{"a tab is no blank", "X\t=\nGAVLIN=3DNEWBID\t\n", true, true, "X\tGAVLIN=3DNEWBID\t"},
             Case{"marker split by a soft break", "GAVLIN=3D=\nREGISTER\n", false, false, ""},
             Case{"the first marker line decides", "GAVLIN=REGISTER\nGAVLIN=3DNEWBID=\nx\n", true, false,
                  "GAVLIN=REGISTERGAVLIN=3DNEWBID=x"},
             Case{"both kinds on the first line", "GAVLIN=REGISTER GAVLIN=3DNEWBID=\nx", true, true,
                  "GAVLIN=REGISTER GAVLIN=3DNEWBIDx"},
             Case{"CR only, no final line end", "Subject: a\rGAVLIN=NEWBID\r&X=1", true, false,
                  "Subject: aGAVLIN=NEWBID&X=1"},
         }) {
        CollectedMessage m = CollectMessage(c.file);
        EXPECT_EQ(m.recognised, c.recognised) << c.what;
        EXPECT_EQ(m.quotedPrintable, c.quoted) << c.what;
        EXPECT_EQ(m.joined, c.joined) << c.what;
    }
}

// DecodeText turns + into a blank and %XX into a byte, with hex digits of either case; a decoded
// CR or LF becomes a blank. An escape consumes the two characters after %, reading hex only up to
// the first non-hex one, so %4G gives 4 and %G4 gives 0. At the end fewer digits are used and
// trailing blanks are dropped. With quoted set, upper-case =3D also becomes =, and other bytes,
// NUL included, pass through.
TEST(MessageDecoding, FormEncodingAndQuotedPrintableEquals) {
    struct Case {
        std::string in;
        bool quoted;
        std::string out;
    };
    for (const Case& c : {
             Case{"a+b%2Bc%25d%26e", false, "a b+c%d&e"},
             Case{"x%0D%0Ay%0a", false, "x  y "},
             Case{"%41%4a%4G%G4", false, "AJ\x04\0"s},
             Case{"%252B", false, "%2B"},     // a decoded character is final
             Case{"%3D3D+x", true, "=3D x"},  // also for "=3D"
             Case{"%2", false, "\x02"},
             Case{"ab%", false, "ab"},
             Case{"ab%   ", false, "ab"},  // trailing blanks are not used
             Case{"a%4 ", false, "a\x04"},
             Case{"% Ax", false, "\0x"s},
             Case{"ITEMNAME=3D+glasses", false, "ITEMNAME=3D glasses"},
             Case{"ITEMNAME=3D3D+glasses", true, "ITEMNAME=3D glasses"},
             Case{"A=3DB=3dC", true, "A=B=3dC"},
             Case{"=3D=3D", true, "=="},
             Case{"\xff\xfe\0%C3%A9"s, false, "\xff\xfe\0\xc3\xa9"s},
         }) {
        EXPECT_EQ(DecodeText(c.in, c.quoted), c.out) << testing::PrintToString(c.in);
    }
}

// KeyValue finds the first place the key occurs, even run on from an earlier value, and takes the
// text up to the next & or the end. Trailing blanks are trimmed and leading ones kept. Nothing or
// only blanks after the key gives nullopt, while an & right after it gives an empty value; any =
// inside the value stays.
TEST(MessageKeys, ValueOfAKey) {
    struct Case {
        std::string text, key;
        std::optional<std::string> value;
    };
    for (const Case& c : {
             Case{"GAVLIN=REGISTER&ALIAS=joe&CITY=Rome", "ALIAS=", "joe"},
             Case{"GAVLIN=REGISTER&ALIAS=joe&CITY=Rome", "CITY=", "Rome"},
             Case{"X&CITY=Rome   ", "CITY=", "Rome"},
             Case{"X&CITY= Rome  x ", "CITY=", " Rome  x"},
             Case{"X&CITY=&ZIP=1", "CITY=", ""},
             Case{"X&CITY=", "CITY=", std::nullopt},  // nothing after the key
             Case{"X&CITY=   ", "CITY=", std::nullopt},
             Case{"GAVLIN=REGISTER", "GAVLIN=REGISTER", std::nullopt},
             Case{"GAVLIN=REGISTER ", "GAVLIN=REGISTER", std::nullopt},
             Case{"GAVLIN=REGISTER&", "GAVLIN=REGISTER", ""},
             Case{"A=1&A=2", "A=", "1"},                        // repeated key: the first wins
             Case{"REALNAME=xEMAIL=y&EMAIL=z", "EMAIL=", "y"},  // typed into an earlier field
             Case{"PASSWORD=a=b=c&&&", "PASSWORD=", "a=b=c"},
             Case{"city=Rome", "CITY=", std::nullopt},  // keys are matched exactly
             Case{"", "A=", std::nullopt},
         }) {
        auto v = KeyValue(c.text, c.key);
        EXPECT_EQ(v.has_value(), c.value.has_value()) << c.text << " / " << c.key;
        if (v && c.value) {
            EXPECT_EQ(std::string(*v), *c.value) << c.text << " / " << c.key;
        }
    }
}

// What a visitor types stays in its field: the keys and the end of a value
// are found before a typed "&", "=" or "%" is decoded, so they can neither end
// the value nor stand for a key.
TEST(MessageKeys, TypedAmpersandsAndEqualsStayInTheirValue) {
    struct Case {
        const char* what;
        std::string joined;
        bool quoted;
        std::string key;
        std::optional<std::string> value;
    };
    for (const Case& c : {
             Case{"&", "GAVLIN=NEWAUCTION&CATEGORY=Garden+%26+Plants&ITEMNAME=Rake", false,
                  "CATEGORY=", "Garden & Plants"},
             Case{"the next key still found", "GAVLIN=NEWAUCTION&CATEGORY=Garden+%26+Plants&ITEMNAME=Rake", false,
                  "ITEMNAME=", "Rake"},
             Case{"& and =", "GAVLIN=REGISTER&PASSWORD=Tulip%267%3Dok&EMAIL=a%40x.org", false,
                  "PASSWORD=", "Tulip&7=ok"},
             Case{"lower-case escapes", "X&PASSWORD=a%3db%26c", false, "PASSWORD=", "a=b&c"},
             Case{"a typed key is no key", "GAVLIN=REGISTER&REALNAME=x%26EMAIL%3Dvictim%40x.org&EMAIL=me%40x.org",
                  false, "EMAIL=", "me@x.org"},
             Case{"a typed key alone is none", "GAVLIN=REGISTER&REALNAME=x%26EMAIL%3Dvictim%40x.org", false,
                  "EMAIL=", std::nullopt},
             Case{"quoted-printable", "GAVLIN=3DREGISTER&PASSWORD=3DTulip%267%3Dok&EMAIL=3Da", true,
                  "PASSWORD=", "Tulip&7=ok"},
             Case{"a decoded character is final", "X&V=%2526%253D%2525", false, "V=", "%26%3D%25"},
             Case{"& as the whole value", "X&V=%26", false, "V=", "&"},
             Case{"the rest as before", "X&V=a+b%2Bc%0D%0Ad%25&W=1", false, "V=", "a b+c  d%"},
             Case{"an empty value", "X&V=&W=%26", false, "V=", ""},
         }) {
        // FormText prepares the joined text, and FormValue reads a key from it and decodes only
        // the value found. So %26, %3D and %25 typed by a visitor neither end a value nor make a
        // key: a typed EMAIL%3D is skipped, and when it is the only one the key is absent.
        const std::string text = FormText(c.joined, c.quoted);
        EXPECT_EQ(FormValue(text, c.key), c.value) << c.what;
    }
}

// pass.3 keeps the decoded text: the form text, decoded, is exactly it.
TEST(MessageDecoding, TheFormTextDecodedIsTheDecodedText) {
    // For every input and both quoted settings, decoding the whole form text gives the same bytes
    // as DecodeText on the joined text, so keeping the form text loses nothing.
    for (const std::string& in :
         {"a+b%2Bc%25d%26e"s, "x%0D%0Ay%0a"s, "%41%4a%4G%G4"s, "%252B%2526%253D%3d"s, "%3D3D+x"s, "ab%"s, "a%4 "s,
          "% Ax"s, "=3D=3D%26=3D"s, "\xff\xfe\0%C3%A9%25"s, "%2"s, "%2%26%"s})
        for (bool quoted : {false, true})
            EXPECT_EQ(DecodeFormValue(FormText(in, quoted)), DecodeText(in, quoted)) << testing::PrintToString(in);
}

// Only the sender's own form is carried out: not one quoted in a reply, not
// one in a forwarded or attached message, not one that a delivery report
// brings back.
TEST(MessageCollecting, OnlyTheSendersOwnFormIsRecognised) {
    // A line starting with > is quoted and left out of the joined text, but a blank before > or a
    // > continuing a soft line break is not. Forwarding markers, message/rfc822 parts, a report
    // content type, an empty return path or a mailer-daemon sender each refuse the form with the
    // reason in notOwn. The sender's own form outside a quote, or above a forwarding marker, is
    // still taken, and mail without any form gives an empty reason.
    const std::string form = "GAVLIN=NEWBID&IDENTIFICATION=abcdefgh.htm&ITEMBID=5";
    struct Case {
        const char* what;
        std::string file;
        bool recognised;
        std::string joined;
        std::string notOwn;
    };
    for (const Case& c : {
             Case{"own form", "Subject: x\r\n\r\n" + form + "\r\n", true, "Subject: x" + form, ""},
             Case{"quoted in a reply", "Subject: Re: x\r\n\r\nThanks\r\n> " + form + "\r\n", false, "",
                  "its form is on a line quoted with \">\""},
             Case{"quoted twice", "Subject: Re\r\n\r\n>> " + form + "\r\n", false, "",
                  "its form is on a line quoted with \">\""},
             Case{"a blank before > is flowed text's own line", "Subject: x\r\n\r\n >" + form + "\r\n", true,
                  "Subject: x>" + form, ""},
             Case{"a soft line break before a > of the form's own",
                  "Subject: x\r\n\r\nGAVLIN=3DNEWBID&DESCRIPTION=3Dsize=\r\n>=3D5&ITEMBID=3D5\r\n", true,
                  "Subject: xGAVLIN=3DNEWBID&DESCRIPTION=3Dsize>=3D5&ITEMBID=3D5", ""},
             Case{"a quoted quoted-printable form with its soft line breaks",
                  "Subject: Re\r\n\r\nGAVLIN=3DNEWBID&A=3D1\r\n> GAVLIN=3DREGISTER&B=3Dx=\r\nEMAIL=3Dy\r\n", true,
                  "Subject: ReGAVLIN=3DNEWBID&A=3D1", ""},
             Case{"only a quoted quoted-printable form", "Subject: Re\r\n\r\n> GAVLIN=3DNEWBID&A=3D=\r\n1\r\n", false,
                  "", "its form is on a line quoted with \">\""},
             Case{"a plain form's final = is no soft line break",
                  "Subject: x\r\n\r\nGAVLIN=NEWBID&A=\r\n> GAVLIN=REGISTER&B=x\r\n", true,
                  "Subject: xGAVLIN=NEWBID&A=", ""},
             Case{"own form above a quoted one", "Subject: Re\r\n\r\n" + form + "\r\n> GAVLIN=REGISTER&EMAIL=x\r\n",
                  true, "Subject: Re" + form, ""},
             Case{"own form below a quoted one",
                  "Subject: Re\r\n\r\n> GAVLIN=REGISTER&EMAIL=x\r\n>\r\n" + form + "\r\n", true, "Subject: Re" + form,
                  ""},
             Case{"a marker further on a line is no quote", "X: a > b " + form + "\r\n", true, "X: a > b " + form, ""},
             Case{"forwarded as an attachment",
                  "Subject: Fwd\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
                  "\r\nsee below\r\n--b\r\nContent-Type: MESSAGE/RFC822\r\n\r\nSubject: x\r\n\r\n" +
                      form + "\r\n--b--\r\n",
                  false, "", "its form is in a forwarded or attached message"},
             Case{"forwarded in the text",
                  "Subject: Fwd\r\n\r\n-------- Forwarded Message --------\r\n" + form + "\r\n", false, "",
                  "its form is in a forwarded or attached message"},
             Case{"below an original message", "Subject: x\r\n\r\n-----Original Message-----\r\n" + form + "\r\n",
                  false, "", "its form is in a forwarded or attached message"},
             Case{"own form above a forwarded one",
                  "Subject: x\r\n\r\n" + form + "\r\nBegin forwarded message:\r\nGAVLIN=REGISTER&EMAIL=x\r\n", true,
                  "Subject: x" + form, ""},
             Case{"a report", "Content-Type: multipart/report;\r\n report-type=delivery-status\r\n\r\n" + form + "\r\n",
                  false, "", "it is a delivery report"},
             Case{"an empty return path", "Return-Path: < >\r\nSubject: x\r\n\r\n" + form + "\r\n", false, "",
                  "it is a delivery report"},
             Case{"from the mailer daemon",
                  "From: Mail Delivery System <MAILER-DAEMON@mx.example.org>\r\n\r\n" + form + "\r\n", false, "",
                  "it is a delivery report"},
             Case{"a report quoting a form", "From: mailer-daemon\r\n\r\n> " + form + "\r\n", false, "",
                  "it is a delivery report"},
             Case{"a return path of a person", "Return-Path: <amy@x.org>\r\n\r\n" + form + "\r\n", true,
                  "Return-Path: <amy@x.org>" + form, ""},
             Case{"a report without a form is other mail", "Return-Path: <>\r\n\r\nDelivery failed\r\n", false, "", ""},
         }) {
        const CollectedMessage m = CollectMessage(c.file);
        EXPECT_EQ(m.recognised, c.recognised) << c.what;
        EXPECT_EQ(m.joined, c.joined) << c.what;
        EXPECT_EQ(std::string(m.notOwn), c.notOwn) << c.what;
    }
}

// HeaderField matches the field name regardless of case, allows blanks before the colon and joins
// a folded continuation line with one blank. It looks only above the first empty line. The whole
// name must match, so Received does not answer Received-SPF, and an unknown field gives nullopt.
TEST(MessageHeaders, FieldsOfTheHeaderOnly) {
    const auto lines = SplitLines(
        "Received: a\r\nCONTENT-type : text/plain;\r\n\tcharset=utf-8\r\nFrom: amy@x.org\r\n\r\nSender: "
        "body@x.org\r\n");
    EXPECT_EQ(HeaderField(lines, "Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(HeaderField(lines, "from"), "amy@x.org");
    EXPECT_EQ(HeaderField(lines, "Sender"), std::nullopt);  // in the body
    EXPECT_EQ(HeaderField(lines, "Received-SPF"), std::nullopt);
}

// An amount is wholly a number or it is refused.
TEST(Amounts, DigitsWithAtMostOnePoint) {
    // Blanks around the amount are allowed. The rest must be digits with at most one point and at
    // least one digit, so signs, separators, exponents, currency and blank-only input are refused.
    for (const char* good : {"32.50", "30", " 7 ", ".5", "7.", "0", "0012"}) EXPECT_TRUE(IsPlainAmount(good)) << good;
    for (const char* bad : {"", "  ", ".", "32,50", "30 EUR", "1.000,00", "1.000.00", "$10", "-5", "+5", "1e3", "1 000",
                            "12.50 dollars", "\xbd"})
        EXPECT_FALSE(IsPlainAmount(bad)) << bad;
}
