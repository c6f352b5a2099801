#pragma once
// The one way tests lay a record file down with exactly the given records.
#include <filesystem>
#include <string>
#include <vector>

#include "store/RecordFile.h"

namespace gavlin::test {

template <class R>
void WriteRecords(const std::filesystem::path& file, const std::vector<R>& records) {
    std::string bytes;
    for (const R& r : records) bytes += EncodeRecord(r);
    WriteWholeFile(file, bytes);
}

}  // namespace gavlin::test
