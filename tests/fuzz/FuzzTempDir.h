#pragma once
// The one working folder of a fuzz target: made on first use, removed when the
// fuzzer exits (its time is up), so that CI runs leave nothing in /tmp.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace gavlin::fuzz {

class FuzzTempDir {
public:
    FuzzTempDir() {
        char tmpl[] = "/tmp/gavlin-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        path_ = tmpl;
    }
    ~FuzzTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FuzzTempDir(const FuzzTempDir&) = delete;
    FuzzTempDir& operator=(const FuzzTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace gavlin::fuzz
