#pragma once
// Whether a log-on sends the password over the network in clear text, and the
// warning that says so.
#include <optional>
#include <string>
#include <string_view>

namespace gavlin {

// True for a host that never leaves the machine: "localhost", 127.0.0.0/8, ::1.
bool IsLoopbackHost(std::string_view host);

// The host part of a host field as the configuration holds it: blanks, a
// scheme ("pop3s://"), a port and a path taken off; "[::1]:110" gives "::1".
std::string HostOfField(std::string_view field);

// The one-line warning for a log-on without TLS to a host that is not on this
// machine; none for TLS or a loopback host. protocol is "POP3" or "FTP"; the
// warning names the host and how to write it for TLS.
std::optional<std::string> ClearTextLogonWarning(std::string_view protocol, std::string_view hostField, bool plain);

}  // namespace gavlin
