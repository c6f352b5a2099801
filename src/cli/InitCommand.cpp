// gavlin init: set up a new site, asking on a terminal or from options.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ConsoleText.h"
#include "cli/EditLogs.h"
#include "cli/FirstSite.h"
#include "platform/FileError.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// Prints one line naming the init problem and returns 2, the status this command gives for a bad
// command line; CmdInit also returns 2 when the options describe an unusable site.
int Usage(const CliContext& c, const std::string& why) {
    c.err << "gavlin: init: " << why << ". Try 'gavlin --help'.\n";
    return 2;
}

// The answers so far, by option name without its dashes ("pop3-host").
using Answers = std::map<std::string, std::string>;

// The terminal the questions are asked on: prompts on standard error, the
// answers from standard input, a password without echo.
class Terminal {
public:
    // Holds only a reference, so the stream must outlive the Terminal; CmdInit passes c.in or
    // std::cin.
    explicit Terminal(std::istream& in) : in_(in) {}

    // The answer, or def for an empty line; nullopt at the end of the input.
    std::optional<std::string> ask(const std::string& question, const std::string& def, bool hidden = false) {
        // Echo goes off before the prompt shows, so that nothing typed after it is shown or lost.
        termios saved{};
        // Echo goes off only for a hidden question, and only when standard input's terminal
        // settings can be read; otherwise the answer is read with echo as usual.
        const bool quiet = hidden && ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
        }
        std::cerr << question;
        if (!def.empty() && !hidden) std::cerr << " [" << def << "]";
        // A hidden question never prints its default, so a password given earlier is not shown;
        // Enter keeps it.
        if (!def.empty() && hidden) std::cerr << " [keep the one given]";
        std::cerr << ": " << std::flush;
        std::string line;
        // getline fails at the end of input (Ctrl-D or a closed pipe), and the callers treat that
        // as giving up.
        const bool got = static_cast<bool>(std::getline(in_, line));
        // Echo comes back before any return, and a newline is written because the user's Enter was
        // not echoed.
        if (quiet) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::cerr << '\n';
        }
        if (!got) return std::nullopt;
        // Drops the carriage return that a CRLF line ending leaves behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = FromTerminalText(line, ConsoleOptions::FromProcess(false).charset);
        // A blank answer takes the default. A visible answer is trimmed, but a password keeps its
        // spaces because they may belong to it. Example: with default pop.x and input of two
        // spaces, the result is pop.x.
        return Trim(line).empty() ? def : (hidden ? line : Trim(line));
    }

private:
    std::istream& in_;
};

// Reads a port answer. It gives 0 when the answer is missing or blank, and -1 when it is not all
// digits or is longer than five characters; otherwise it gives the number. SiteOf turns -1 into a
// problem. Example: ' 995 ' gives 995, '99a' gives -1.
int Port(const Answers& a, const std::string& key) {
    const auto it = a.find(key);
    if (it == a.end() || Trim(it->second).empty()) return 0;
    const std::string v = Trim(it->second);
    if (v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(v);
}

// A missing key reads as an empty string, so callers treat an absent answer and an empty one
// alike.
std::string Get(const Answers& a, const std::string& key) {
    const auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
}

// What the provider's settings fill in where the user gave nothing.
void FillFromProvider(Answers& a, const MailSettings& m) {
    // Fills a key only when the user left it empty, so anything typed or given as an option wins
    // over the provider's settings.
    auto fill = [&](const std::string& key, const std::string& value) {
        if (Get(a, key).empty() && !value.empty()) a[key] = value;
    };
    fill("pop3-host", m.pop3.host);
    // Port and security are filled only for a server the provider names, so a port never appears
    // without its host.
    if (!m.pop3.host.empty()) fill("pop3-port", std::to_string(m.pop3.port));
    if (!m.pop3.host.empty()) fill("pop3-tls", MailTlsName(m.pop3.tls));
    fill("smtp-host", m.smtp.host);
    if (!m.smtp.host.empty()) fill("smtp-port", std::to_string(m.smtp.port));
    if (!m.smtp.host.empty()) fill("smtp-tls", MailTlsName(m.smtp.tls));
    // The user name comes from the provider's user name and the address; like the rest, it only
    // fills an empty answer.
    fill("pop3-user", MailUserName(m.userName, Get(a, "address")));
}

// What the user should know about the provider before typing the password.
void TellAboutProvider(std::ostream& out, const MailSettings& m) {
    out << "Mail settings for " << m.provider << " from " << m.source << ".\n";
    // An app password or an OAuth2-only logon is explained before the password question, so the
    // user knows which secret to type.
    if (m.logon == MailLogon::AppPassword)
        out << m.provider << " wants an app password for mail programs"
            << (m.appPasswordPage.empty() ? std::string(".") : ": make one at " + m.appPasswordPage + ".")
            << " Type it as the mail password.\n";
    if (m.logon == MailLogon::OAuth2)
        out << m.provider << " takes no password from mail programs, only an OAuth2 token.\n";
    if (!m.note.empty()) out << m.note << '\n';
    out << std::flush;
}

// Looks up provider settings for the address unless both servers are already known. When asked is
// true, a progress line goes to standard error for the interactive user. When nothing is found,
// the reasons go to the info stream and the servers are left for the user to type.
void LookUp(const CliContext& c, Answers& a, bool asked) {
    if (!Get(a, "pop3-host").empty() && !Get(a, "smtp-host").empty()) return;
    if (asked) std::cerr << "Looking up the mail settings for " << Get(a, "address") << " ...\n" << std::flush;
    std::vector<std::string> problems;
    const auto found = FindMailSettings(Get(a, "address"), &problems);
    if (!found) {
        c.info() << "No mail settings are known for " << Get(a, "address") << "; type the servers yourself.\n";
        for (const std::string& p : problems) c.info() << "  " << p << '\n';
        c.info() << std::flush;
        return;
    }
    FillFromProvider(a, *found);
    TellAboutProvider(c.info(), *found);
}

// Builds the NewSite from the answers and appends every problem rather than stopping at the first,
// so the user sees them all at once; the caller treats a non-empty problems list as failure.
NewSite SiteOf(const Answers& a, std::vector<std::string>& problems) {
    NewSite s;
    s.name = Get(a, "site-name");
    s.address = Get(a, "address");
    // Without a word on security: POP3 over TLS, SMTP as message submission (587, STARTTLS).
    s.pop3 = {Get(a, "pop3-host"), Port(a, "pop3-port"), MailTls::Implicit};
    s.smtp = {Get(a, "smtp-host"), Port(a, "smtp-port"), MailTls::StartTls};
    // An explicit pop3-tls or smtp-tls word overrides the default set just above. An unknown word
    // keeps the default and adds a problem.
    for (const auto& [key, endpoint] : {std::pair{"pop3-tls", &s.pop3}, {"smtp-tls", &s.smtp}}) {
        const std::string word = Get(a, key);
        if (word.empty()) continue;
        if (const auto tls = ParseMailTls(word))
            endpoint->tls = *tls;
        else
            problems.push_back(std::string("--") + key + " takes ssl, starttls or none, not \"" + word + "\"");
    }
    // A port of -1 comes from Port and marks an answer that is not a number.
    if (s.pop3.port < 0) problems.emplace_back("--pop3-port takes a port number");
    if (s.smtp.port < 0) problems.emplace_back("--smtp-port takes a port number");
    s.pop3User = Get(a, "pop3-user");
    s.pop3Password = Get(a, "pop3-password");
    s.smtpUser = Get(a, "smtp-user");
    s.smtpPassword = Get(a, "smtp-password");
    if (const std::string web = Get(a, "web-protocol"); !web.empty()) {
        if (const auto p = ParseWebProtocol(web))
            s.web = *p;
        else
            problems.push_back("--web-protocol takes ftp, ftp-tls, ftps or sftp, not \"" + web + "\"");
    }
    s.webHost = Get(a, "web-host");
    s.webDirectory = Get(a, "web-dir");
    s.webUser = Get(a, "web-user");
    s.webPassword = Get(a, "web-password");
    s.publicAddress = Get(a, "public-address");
    const std::string list = Get(a, "categories");
    std::size_t at = 0;
    // Splits the comma list into trimmed names and drops blank ones. Example: with 'red, ,blue,'
    // the names are red and blue. After the last comma, at equals the size, so the loop runs once
    // more with an empty name, finds no comma and stops.
    while (at <= list.size()) {
        const auto comma = list.find(',', at);
        const std::string name = Trim(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (!name.empty()) s.categories.push_back(name);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    // The site's own checks from NewSiteProblems come after the format checks above, in the same
    // list.
    for (const std::string& p : NewSiteProblems(s)) problems.push_back(p);
    return s;
}

// Asks every question on the terminal, with what is known as the default.
bool AskAll(const CliContext& c, Terminal& t, Answers& a) {
    // Asks one question with the current answer as its default and stores the reply. False means
    // the input ended, and that aborts the whole questioning.
    auto ask = [&](const std::string& key, const std::string& question, bool hidden = false) {
        auto answer = t.ask(question, Get(a, key), hidden);
        if (!answer) return false;
        a[key] = *answer;
        return true;
    };
    if (!ask("site-name", "Name of the site (in the pages' titles and as the sender of the notices)")) return false;
    if (!ask("address", "The site's mail address (visitors' forms go to it)")) return false;
    // The lookup runs once the address is known and before the mail questions, so the provider's
    // settings appear as the defaults in brackets.
    LookUp(c, a, true);
    // These are the defaults offered when nothing better is known: the address as user name, ssl
    // for POP3 and starttls for SMTP.
    if (Get(a, "pop3-user").empty()) a["pop3-user"] = Trim(Get(a, "address"));
    if (Get(a, "pop3-tls").empty()) a["pop3-tls"] = "ssl";
    if (Get(a, "smtp-tls").empty()) a["smtp-tls"] = "starttls";
    const std::pair<const char*, const char*> mail[] = {
        {"pop3-host", "POP3 server (Gavlin fetches the mail from it)"},
        {"pop3-port", "POP3 port"},
        {"pop3-tls", "POP3 security: ssl, starttls or none"},
        {"smtp-host", "SMTP server (Gavlin sends the notices through it)"},
        {"smtp-port", "SMTP port"},
        {"smtp-tls", "SMTP security: ssl, starttls or none"},
        {"pop3-user", "Mail account user name"},
    };
    for (const auto& [key, question] : mail)
        if (!ask(key, question)) return false;
    if (!ask("pop3-password", "Mail account password (not shown)", true)) return false;
    // ftp is offered as the web protocol when none was given.
    if (Get(a, "web-protocol").empty()) a["web-protocol"] = "ftp";
    const std::pair<const char*, const char*> web[] = {
        {"web-protocol", "Web space reached by: ftp, ftp-tls, ftps or sftp"},
        {"web-host", "Web space host (name, or name:port)"},
        {"web-dir", "Folder for the pages on the web space"},
        {"web-user", "Web space user name"},
    };
    for (const auto& [key, question] : web)
        if (!ask(key, question)) return false;
    if (!ask("web-password", "Web space password (not shown)", true)) return false;
    if (!ask("public-address", "Public address of the pages (https://...), for links in the notices")) return false;
    return ask("categories", "First categories, separated by commas");
}

// Enter takes the default y. Any other answer than y or yes (trimmed, in any case) counts as no,
// and so does the end of input.
bool AskYes(Terminal& t, const std::string& question) {
    const auto answer = t.ask(question + " (y/n)", "y");
    return answer && (LowerAscii(Trim(*answer)) == "y" || LowerAscii(Trim(*answer)) == "yes");
}

}  // namespace

int CmdInit(const CliContext& c) {
    Answers a;
    bool yes = false, check = false;
    // Each option must be --yes, --check or --name=value; anything else ends the command with 2
    // before any file is touched.
    for (const std::string& o : c.options) {
        const auto eq = o.find('=');
        if (o == "--yes") {
            yes = true;
        } else if (o == "--check") {
            check = true;
        } else if (o.rfind("--", 0) == 0 && eq != std::string::npos) {
            // The key is the option name without its leading dashes, which matches the keys of
            // Answers.
            std::string key = o.substr(2, eq - 2);
            std::string value = FromTerminalText(o.substr(eq + 1), ConsoleOptions::FromProcess(false).charset);
            // A password on the command line shows in the process list: "-" reads it from standard input.
            if (key.find("password") != std::string::npos && value == "-") {
                std::string line;
                // Reads from the stream the caller supplied, or else from standard input.
                std::istream& in = c.in ? *c.in : std::cin;
                if (!std::getline(in, line)) return Usage(c, "no value for --" + key + " on standard input");
                if (!line.empty() && line.back() == '\r') line.pop_back();
                value = line;
            }
            // --category may be repeated; its values are joined with commas into one answer, the
            // same form the interactive question takes. Example: --category=Art --category=Toys
            // gives 'Art,Toys'.
            if (key == "category") {
                a["categories"] += (a["categories"].empty() ? "" : ",") + value;
            } else {
                a[key] = value;
            }
        } else {
            return Usage(c, "does not take '" + o + "'");
        }
    }
    try {
        // Checked before any question, so nobody answers questions for a site that will not be set
        // up.
        if (!SiteIsUnconfigured(c.dir)) {
            c.err << "gavlin: init: the site in " << c.dir.string()
                  << " is set up already (config.dat holds its settings); nothing was changed. Change a setting "
                     "with 'gavlin config set NAME VALUE' or in the configuration window, add a category with "
                     "'gavlin categories add NAME'.\n";
            return 1;
        }
    } catch (const FileError& e) {
        c.err << e.what() << '\n';
        return 1;
    }

    // Questions are asked only when --yes is absent, no input stream was supplied and standard
    // input is a terminal; otherwise the options alone must describe the site.
    const bool interactive = !yes && !c.in && ::isatty(STDIN_FILENO);
    Terminal terminal(c.in ? *c.in : std::cin);
    NewSite site;
    if (interactive) {
        std::cerr << "Setting up a new site in " << c.dir.string()
                  << ". Press Enter to take the answer in [brackets].\n";
        // Asks everything again while the answers have problems; each pass offers the previous
        // answers as defaults.
        while (true) {
            if (!AskAll(c, terminal, a)) {
                c.err << "gavlin: init: the input ended before every question was answered; nothing was changed.\n";
                return 1;
            }
            std::vector<std::string> problems;
            site = SiteOf(a, problems);
            if (problems.empty()) break;
            for (const std::string& p : problems) c.err << p << '\n';
            if (!AskYes(terminal, "Answer the questions again")) {
                c.err << "gavlin: init: nothing was changed.\n";
                return 1;
            }
        }
    } else {
        // Without a terminal the lookup prints no progress line, and it runs only when an address
        // was given.
        if (!Get(a, "address").empty()) LookUp(c, a, false);
        if (Get(a, "pop3-user").empty()) a["pop3-user"] = Trim(Get(a, "address"));
        std::vector<std::string> problems;
        site = SiteOf(a, problems);
        // Bad options end with 2, the usage status, and nothing is written.
        if (!problems.empty()) {
            for (const std::string& p : problems) c.err << "gavlin: init: " << p << '\n';
            c.err << "Nothing was changed. Try 'gavlin --help'.\n";
            return 2;
        }
    }

    ConsoleEditLog log(c);
    // SetUpNewSite writes the site. Its problems are printed whether or not it succeeded, and only
    // a failed result ends the command with 1.
    const NewSiteResult r = SetUpNewSite(c.dir, site, &log);
    for (const std::string& p : r.problems) c.err << p << '\n';
    if (!r.ok()) return 1;
    // Categories already on file and values longer than config.dat holds are notes only; they do
    // not fail the command.
    for (const std::string& name : r.categoriesOnFile)
        c.info() << "The category " << name << " is on file already; it was not added again.\n";
    for (const std::string& field : r.keptInFull)
        c.info() << field << " is longer than config.dat holds: " << kSettingsFileName << " keeps the whole value.\n";
    c.out << "The site " << Trim(site.name) << " is set up in " << c.dir.string() << " (" << r.categoriesAdded
          << (r.categoriesAdded == 1 ? " category" : " categories") << " added).\n"
          << std::flush;
    c.summarize("init: site " + Trim(site.name) + " set up, " + std::to_string(r.categoriesAdded) +
                (r.categoriesAdded == 1 ? " category" : " categories") + " added");
    // An interactive user without --check is offered the test; a scripted run tests only when
    // --check was given.
    if (interactive && !check)
        check = AskYes(terminal, "Test the settings now (log on to the servers; nothing is sent)");
    int rc = 0;
    // When the check runs, its status becomes the command's status; without a check the command
    // returns 0.
    if (check) rc = RunConfigCheck(c);
    c.out << "Next: gavlin make-all, then gavlin upload; 'gavlin config check' tests the settings again.\n"
          << std::flush;
    return rc;
}

}  // namespace gavlin
