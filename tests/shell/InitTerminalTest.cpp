// gavlin init on a terminal, answered as a user types: the prompts with their
// defaults, passwords without echo, a wrong answer asked again; the site is
// the one the same answers give as options.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "store/Records.h"
#include "support/TempDir.h"

namespace {

using gavlin::test::TempDir;

// Builds the null-terminated char* array that execve needs. The pointers point into v's strings,
// so v must outlive the result and must not be resized. For example, two strings give three
// pointers, the last one nullptr.
std::vector<char*> Pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Copies the caller's environment without any GAVLIN_AUTOCONFIG_BASE entry, then adds the test's
// own, so exactly one entry of that name reaches the program.
std::vector<std::string> Environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("GAVLIN_AUTOCONFIG_BASE=", 0) != 0) env.emplace_back(*e);
    // An unknown domain's look-up meets a closed port at once, never the network.
    env.emplace_back("GAVLIN_AUTOCONFIG_BASE=https://127.0.0.1:1");
    return env;
}

// Blocks until the child ends. A normal exit gives its exit status; a death by signal gives 128
// plus the signal number, so SIGKILL (9) gives 137.
int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program on a pseudo-terminal, answered prompt by prompt.
class TerminalSession {
public:
    // The program path becomes argv[0]. forkpty gives the child a new pseudo-terminal as its
    // controlling terminal and standard streams, and leaves the parent's side in master_. A child
    // whose execve fails exits with 127.
    explicit TerminalSession(std::vector<std::string> args) {
        args.insert(args.begin(), GAVLIN_PROGRAM);
        std::vector<std::string> env = Environment();
        auto argv = Pointers(args);
        auto envp = Pointers(env);
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    // If finish() was never reached (status_ still -1), for example after a failed ASSERT, the
    // child is killed and reaped so no process outlives the test.
    ~TerminalSession() {
        if (master_ >= 0) ::close(master_);
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            Wait(pid_);
        }
    }
    // Waits until the output since the last answer shows text, then types the answer.
    bool answer(const std::string& text, const std::string& typed) {
        // Waits only for text after the previous match, so a prompt part seen earlier cannot
        // satisfy a later wait.
        if (!waitFor(text)) return false;
        // The carriage return is what the Enter key sends on a terminal.
        const std::string line = typed + "\r";
        // Succeeds only if the whole line went out in one write.
        return ::write(master_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    int finish() {
        // The program never prints this marker, so waitFor keeps reading until end of output, a
        // read error or the 20-second deadline, collecting all the remaining output before the
        // child is reaped.
        waitFor("\x01never\x01");  // reads to the end
        status_ = Wait(pid_);
        return status_;
    }
    const std::string& output() const { return seen_; }

private:
    // Appends terminal output to seen_ until text appears at or after from_, then moves from_ just
    // past the match. For example, with seen_ "Name? ", from_ 0 and text "Name", from_ becomes 4.
    // It returns false after 20 seconds in total, on a poll timeout or error, or when read returns
    // nothing.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen_.find(text, from_) == std::string::npos) {
            pollfd p{master_, POLLIN, 0};
            // The time left is computed again on each pass, so the 20 seconds cover all the reads
            // together, not each read.
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count());
            if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;  // EIO once the program has gone
            seen_.append(buffer, static_cast<std::size_t>(n));
        }
        // Moving past the match lets repeated texts such as "[none]" each match their own, later
        // occurrence.
        from_ = seen_.find(text, from_) + text.size();
        return true;
    }

    // -1 means no terminal was opened, and the destructor then skips the close.
    int master_ = -1;
    pid_t pid_ = -1;
    // Stays -1 until finish() reaps the child; the destructor uses it to tell whether the child
    // still has to be killed.
    int status_ = -1;
    // Holds all output read so far, including prompts and echoed answers; output() returns it.
    std::string seen_;
    std::size_t from_ = 0;
};

// Runs the same program with the same environment, but with standard streams on /dev/null and no
// terminal, so every answer must come from the options. It returns the exit status from Wait.
int RunWithoutTerminal(std::vector<std::string> args) {
    args.insert(args.begin(), GAVLIN_PROGRAM);
    std::vector<std::string> env = Environment();
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Reading standard input then reaches end of input at once.
        FILE* none = std::freopen("/dev/null", "r", stdin);
        (void)none;
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return Wait(pid);
}

TEST(InitOnATerminal, AsksEveryQuestionHidesPasswordsAndAsksAgainAfterAWrongAnswer) {
    // The typed directory gets the site built from answers at the prompts, and the given directory
    // gets one built from options. Their files are compared at the end.
    TempDir typed, given;
    TerminalSession t({"--dir", typed.path().string(), "init"});
    // Each pair is the prompt text to wait for and the answer to type; an empty answer takes the
    // default in brackets. The public address has no scheme and is rejected, so the last question
    // asks whether to answer again.
    const std::pair<const char*, const char*> first[] = {
        {"Name of the site", "Garden Club"},
        {"The site's mail address", "auctions@club.example.org"},
        {"POP3 server", "127.0.0.1"},
        {"POP3 port", "1"},
        {"POP3 security: ssl, starttls or none [ssl]", "none"},
        {"SMTP server", "127.0.0.1"},
        {"SMTP port", "1"},
        {"SMTP security: ssl, starttls or none [starttls]", "none"},
        {"Mail account user name [auctions@club.example.org]", "auctions"},
        {"Mail account password (not shown): ", "mail pw"},
        {"Web space reached by: ftp, ftp-tls, ftps or sftp [ftp]", ""},
        {"Web space host", "127.0.0.1:1"},
        {"Folder for the pages", "/www/auction"},
        {"Web space user name", "club"},
        {"Web space password (not shown): ", "ftp pw"},
        {"Public address of the pages", "club.example.org/auction"},
        {"First categories, separated by commas", "Books, Garden & Plants"},
        {"Answer the questions again (y/n) [y]", ""},
    };
    // Stops at the first prompt that does not appear and prints the output so far.
    for (const auto& [prompt, answer] : first) ASSERT_TRUE(t.answer(prompt, answer)) << prompt << "\n" << t.output();
    // The second round offers every answer as its default: only the wrong one is typed again.
    const std::pair<const char*, const char*> second[] = {
        {"Name of the site (in the pages' titles and as the sender of the notices) [Garden Club]", ""},
        {"[auctions@club.example.org]", ""},
        {"POP3 server (Gavlin fetches the mail from it) [127.0.0.1]", ""},
        {"POP3 port [1]", ""},
        {"[none]", ""},
        {"SMTP server (Gavlin sends the notices through it) [127.0.0.1]", ""},
        {"SMTP port [1]", ""},
        {"[none]", ""},
        {"Mail account user name [auctions]", ""},
        {"Mail account password (not shown) [keep the one given]: ", ""},
        {"[ftp]", ""},
        {"[127.0.0.1:1]", ""},
        {"[/www/auction]", ""},
        {"[club]", ""},
        {"Web space password (not shown) [keep the one given]: ", ""},
        {"[club.example.org/auction]", "https://club.example.org/auction"},
        {"[Books, Garden & Plants]", ""},
        {"Test the settings now (log on to the servers; nothing is sent) (y/n) [y]", "n"},
    };
    // Each default in brackets repeats the first round's answer. The passwords offer to keep the
    // one given, and only the public address is typed again, this time as a full web address.
    for (const auto& [prompt, answer] : second) ASSERT_TRUE(t.answer(prompt, answer)) << prompt << "\n" << t.output();
    EXPECT_EQ(t.finish(), 0) << t.output();
    const std::string& out = t.output();
    EXPECT_NE(out.find("The public address must be blank or a web address"), std::string::npos) << out;
    // The address's domain is not known to the lookup, which Environment pointed at a closed local
    // port.
    EXPECT_NE(out.find("No mail settings are known for auctions@club.example.org"), std::string::npos) << out;
    EXPECT_NE(out.find("The site Garden Club is set up in"), std::string::npos) << out;
    // Neither typed password appears in the output, so the terminal did not echo it.
    EXPECT_EQ(out.find("mail pw"), std::string::npos) << out;
    EXPECT_EQ(out.find("ftp pw"), std::string::npos) << out;

    // The same answers as options. The categories are written here without a space after the
    // comma, and the test still expects identical files.
    ASSERT_EQ(RunWithoutTerminal({"--dir",
                                  given.path().string(),
                                  "init",
                                  "--site-name",
                                  "Garden Club",
                                  "--address",
                                  "auctions@club.example.org",
                                  "--pop3-host",
                                  "127.0.0.1",
                                  "--pop3-port",
                                  "1",
                                  "--pop3-tls",
                                  "none",
                                  "--pop3-user",
                                  "auctions",
                                  "--pop3-password",
                                  "mail pw",
                                  "--smtp-host",
                                  "127.0.0.1",
                                  "--smtp-port",
                                  "1",
                                  "--smtp-tls",
                                  "none",
                                  "--web-host",
                                  "127.0.0.1:1",
                                  "--web-dir",
                                  "/www/auction",
                                  "--web-user",
                                  "club",
                                  "--web-password",
                                  "ftp pw",
                                  "--public-address",
                                  "https://club.example.org/auction",
                                  "--categories",
                                  "Books,Garden & Plants"}),
              0);
    // The three site files must match byte for byte.
    for (const char* file : {"config.dat", "category.dat", "gavlin.ini"})
        EXPECT_EQ(typed.read(file), given.read(file)) << file;
}

TEST(InitOnATerminal, TheEndOfTheInputChangesNothing) {
    TempDir dir;
    TerminalSession t({"--dir", dir.path().string(), "init"});
    ASSERT_TRUE(t.answer("Name of the site", "Club"));
    // \x04 is the terminal's end-of-file character; it is typed at the start of the line.
    ASSERT_TRUE(t.answer("The site's mail address", "\x04"));  // Ctrl-D
    EXPECT_EQ(t.finish(), 1);
    EXPECT_NE(t.output().find("the input ended before every question was answered; nothing was changed"),
              std::string::npos)
        << t.output();
    // config.dat still holds the encoded default record, so none of the answers given were stored.
    EXPECT_EQ(dir.read("config.dat"), gavlin::EncodeRecord(gavlin::DefaultConfigRecord()));
}

}  // namespace
