#pragma once
// The files a maintenance run adds beside auctions.dat: notice files and
// archive entries, written under the run's journal. Notices are made in the
// staging folder and moved beside auctions.dat when the run commits; the
// archive's length before the run is noted before the first entry is added.
// A run that does not commit takes them all back; otherwise the next run,
// which finds the same ended auctions, would send every notice twice and
// archive every auction twice.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/Journal.h"

namespace gavlin {

class RunOutputs {
public:
    explicit RunOutputs(Journal& journal) : journal_(journal), dir_(journal.dir()) {}
    ~RunOutputs();
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // Creates a new notice file in the directory under prefix, eight random
    // letters and ".out"; a name that is taken is drawn again, so no file is
    // ever overwritten. Returns the name.
    std::string writeNotice(std::string_view content, std::string_view prefix = {});

    // Appends to the archive file of the current year ("2000.old"); the
    // entries are gathered and written in large pieces, the last by makeDurable.
    void appendArchive(std::string_view entry);

    // Writes what is gathered and puts everything written so far on disk, so
    // that it cannot be lost once auctions.dat no longer holds the auctions.
    void makeDurable();

    bool wroteAnything() const { return !notices_.empty() || !archives_.empty(); }
    // Where the notices are once the run has committed.
    const std::vector<std::filesystem::path>& notices() const { return notices_; }

private:
    Journal& journal_;
    std::filesystem::path dir_;
    std::vector<std::filesystem::path> notices_;
    std::vector<std::filesystem::path> archives_;
    // The archive being appended to, open for the run, and its entries not yet written.
    std::filesystem::path archive_;
    int archiveFd_ = -1;
    std::string archivePending_;

    void writeArchive();
    void closeArchive();
};

}  // namespace gavlin
