/*
 * Provides test helpers that act on the real file system and process. They make a private
 * temporary directory removed with its contents, run a function as user 65534 in a forked child,
 * hand a tree over to that user, and cap the size of files the process writes.
 */
#include "support/TempDir.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace gavlin::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gavlin-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the name of the directory it made.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights are added back first so that a directory a test left read-only cannot stop
    // remove_all; errors are dropped because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view content) const {
    std::ofstream f(path_ / name, std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream f(path_ / name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(std::string_view name) const {
    return std::filesystem::exists(path_ / name);
}

bool CanRestrictWrites() {
    // Root passes permission checks, so a read-only directory means something only to other users.
    return ::geteuid() != 0;
}

}  // namespace gavlin::test

#include <grp.h>
#include <sys/wait.h>

namespace gavlin::test {

int RunAsNobody(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            // Groups and gid are changed before uid, since once setuid has dropped root they can
            // no longer be changed; any failure exits with 120.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(120);
        }
        int rc = fn();
        ::_exit(rc);
    }
    int status = 0;
    // A child killed by a signal, or a failed wait, yields -1.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void OpenForNobody(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Each directory from path up to, but not including, the root gains read and traverse rights
    // for group and others.
    for (fs::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path())
        fs::permissions(p,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        fs::perm_options::add, ec);
    // The files already there become that user's, as a site's files are its
    // operator's: Gavlin makes them readable by their owner alone.
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) (void)::lchown(it->path().c_str(), 65534, 65534);
}

}  // namespace gavlin::test

namespace gavlin::test {

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    oldCur_ = r.rlim_cur;
    r.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &r);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = oldCur_;
    // Only the soft limit was lowered, so only it is restored; the hard limit was never touched.
    setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace gavlin::test
