// The attachments of a saved message, as mail programs send them: what is
// the text of the message and what is attached, in their order, decoded.
#include <gtest/gtest.h>

#include "mail/Attachments.h"

namespace gavlin {
namespace {

// Joins the attachments as label=bytes separated by commas, so a whole result compares as one
// string; no attachments gives an empty string.
std::string Names(const std::vector<Attachment>& found) {
    std::string out;
    // The label is the file name where a part has one; the unnamed PNG in the third case is
    // labelled by its content type instead.
    for (const Attachment& a : found) out += (out.empty() ? "" : ",") + AttachmentLabel(a) + "=" + a.bytes;
    return out;
}

// In every case, text parts that hold the form, in alternatives or not, are left out. Only the
// attached parts are listed, decoded from base64 or quoted-printable.
TEST(Attachments, TheTextIsNoAttachmentAndEachAttachedPartComesDecodedInOrder) {
    const struct {
        const char* what;
        std::string message;
        const char* found;
    } cases[] = {
        {"plain mail", "From: a@b\r\nSubject: x\r\n\r\nGAVLIN=NEWAUCTION&ITEMNAME=x\r\n", ""},
        {"text and html alternatives, then a base64 photo in a mixed message",
         "Content-Type: multipart/mixed; boundary=outer\r\n\r\n--outer\r\n"
         "Content-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n--inner\r\nContent-Type: text/plain\r\n\r\n"
         "GAVLIN=NEWAUCTION\r\n--inner\r\nContent-Type: text/html\r\n\r\n<p>form</p>\r\n--inner--\r\n"
         "--outer\r\nContent-Type: image/jpeg\r\nContent-Disposition: attachment;\r\n filename=\"a b.jpg\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\naGVs\r\nbG8=\r\n--outer--\r\n",
         "a b.jpg=hello"},
        {"an inline image without a name, a quoted-printable file with an RFC 2231 name, LF line ends",
         "Content-Type: multipart/related; boundary=b\n\n--b\nContent-Type: text/plain\n\nform\n--b\n"
         "Content-Type: image/png\nContent-Transfer-Encoding: base64\n\nUE5H\n--b\nContent-Type: text/plain\n"
         "Content-Disposition: attachment; filename*=utf-8''list%20one.txt\nContent-Transfer-Encoding: "
         "quoted-printable\n\na=3Db=\nc\n--b--\n",
         "image/png=PNG,list one.txt=a=bc"},
        {"a message cut off before its closing boundary",
         "Content-Type: multipart/mixed; boundary=z\r\n\r\n--z\r\nContent-Type: text/plain\r\n\r\nform\r\n--z\r\n"
         "Content-Type: application/pdf; name=p.pdf\r\n\r\n%PDF",
         "p.pdf=%PDF"},
        {"a boundary that is never used", "Content-Type: multipart/mixed; boundary=q\r\n\r\nform\r\n", ""},
    };
    // Each case's description is printed with a failure.
    for (const auto& c : cases) EXPECT_EQ(Names(MessageAttachments(c.message)), c.found) << c.what;
}

}  // namespace
}  // namespace gavlin
