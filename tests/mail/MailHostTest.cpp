/*
 * Checks how POP3 and SMTP host fields typed by a user become a server URL, a TLS mode and a flag
 * telling whether the field was written as a URL, and which fields must be refused with MailError.
 * Each table row is run through the parser its smtp flag picks, and SCOPED_TRACE names the field
 * of any failing row. A last test pins the sign column of SignedNumber.
 */
#include <gtest/gtest.h>

#include "mail/MailExchange.h"
#include "platform/MailClients.h"

using namespace gavlin;

TEST(MailHost, FieldFormsGiveServerAndSecurity) {
    using T = MailServer::Tls;
    // A bare host gets the plain scheme, the default port and no TLS; a URL keeps its scheme, is
    // lowercased, loses a trailing slash, and pop3 or smtp in URL form means STARTTLS.
    struct Case {
        bool smtp;
        const char* field;
        const char* url;
        T tls;
        bool urlForm;
    } cases[] = {
        {false, "mail.example.com", "pop3://mail.example.com:110", T::None, false},
        {false, "  mail.example.com:2525 ", "pop3://mail.example.com:2525", T::None, false},
        {true, "mail.example.com", "smtp://mail.example.com:25", T::None, false},
        {true, "127.0.0.1:0025", "smtp://127.0.0.1:25", T::None, false},
        {false, "pop3s://mail.example.com", "pop3s://mail.example.com", T::Implicit, true},
        {false, "POP3S://mail.example.com:1995/", "pop3s://mail.example.com:1995", T::Implicit, true},
        {false, "pop3://mail.example.com", "pop3://mail.example.com:110", T::StartTls, true},
        {true, "smtp://mail.example.com:587", "smtp://mail.example.com:587", T::StartTls, true},
        {true, "smtps://[::1]:465", "smtps://[::1]:465", T::Implicit, true},
        // A URL without a port is message submission; implicit TLS keeps libcurl's 465.
        {true, "smtp://smtp-mail.outlook.com", "smtp://smtp-mail.outlook.com:587", T::StartTls, true},
        {true, "smtps://smtp.gmail.com", "smtps://smtp.gmail.com", T::Implicit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const MailServer s = c.smtp ? ParseSmtpHost(c.field) : ParsePop3Host(c.field);
        EXPECT_EQ(s.url, c.url);
        EXPECT_EQ(s.tls, c.tls);
        EXPECT_EQ(s.urlForm, c.urlForm);
    }
}

TEST(MailHost, UnusableFieldsAreRefused) {
    // Covers a blank field, a scheme other than pop3 or pop3s, ports 0, 70000, empty or not
    // numeric, a space, a URL without host, user info and an unclosed IPv6 bracket.
    for (const char* field : {"", "   ", "imap://mail.example.com", "smtp://mail.example.com", "mail.example.com:0",
                              "mail.example.com:70000", "mail.example.com:", "mail.example.com:pop", "a b", "pop3://",
                              "pop3s://:995", "user@mail.example.com", "[::1"}) {
        SCOPED_TRACE(field);
        EXPECT_THROW(ParsePop3Host(field), MailError);
    }
}

// A space stands where a minus would go, so 3 gives " 3" and -2 gives "-2", both two characters.
TEST(MailStatusLines, NumbersKeepTheirSignPosition) {
    EXPECT_EQ(SignedNumber(0), " 0");
    EXPECT_EQ(SignedNumber(3), " 3");
    EXPECT_EQ(SignedNumber(301), " 301");
    EXPECT_EQ(SignedNumber(-2), "-2");
}
