/*
 * Decides whether a configured host is reached over the network and builds a warning for a log-on
 * without TLS to it. HostOfField reduces a configuration field to a lowercase host. IsLoopbackHost
 * accepts names and addresses that stay on this machine. ClearTextLogonWarning combines the two
 * with the plain flag.
 */
#include "platform/ClearTextLogon.h"

#include <algorithm>
#include <cctype>

namespace gavlin {

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // tolower gets the char as unsigned char, because a negative value other than EOF is undefined
    // for it.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsIpv4Loopback(std::string_view h) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = h.find('.', start);
        const std::string_view part =
            h.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // The checks for digits and for at most three characters run before stoi, so stoi never
        // sees text it would throw on.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::stoi(std::string(part)) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

}  // namespace

std::string HostOfField(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (const auto sep = field.find("://"); sep != std::string_view::npos) field.remove_prefix(sep + 3);
    if (const auto slash = field.find('/'); slash != std::string_view::npos) field = field.substr(0, slash);
    // A bracketed address gives what lies between the brackets, or everything after "[" when there
    // is no "]".
    if (!field.empty() && field.front() == '[') {
        const auto close = field.find(']');
        return Lower(field.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    // One colon is a port; more are an IPv6 address without brackets.
    if (const auto colon = field.find(':'); colon != std::string_view::npos && field.rfind(':') == colon)
        field = field.substr(0, colon);
    return Lower(field);
}

bool IsLoopbackHost(std::string_view host) {
    std::string h = Lower(host);
    // A trailing dot of a fully qualified name is dropped, so "localhost." matches as well.
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
    if (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0) return true;
    if (h.rfind("::ffff:", 0) == 0) h.erase(0, 7);
    return IsIpv4Loopback(h);
}

std::optional<std::string> ClearTextLogonWarning(std::string_view protocol, std::string_view hostField, bool plain) {
    const std::string host = HostOfField(hostField);
    // There is no warning when the log-on is not plain, when no host is left, or for a loopback
    // host.
    if (!plain || host.empty() || IsLoopbackHost(host)) return std::nullopt;
    const std::string scheme = Lower(protocol);
    return "Warning: the " + std::string(protocol) + " password goes to " + host +
           " in clear text; write the host as " + scheme + "s://" + host + " (or " + scheme + "://" + host +
           ") to log on over TLS.";
}

}  // namespace gavlin
