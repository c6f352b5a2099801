// Message processing cost grows linearly with the batch: users and items are
// looked up through tables built once per batch, not by reading reguser.dat
// and auctions.dat again for every message.
//
// Each batch runs on a directory holding n users and n auctions, with n
// message files: bids (one per item, each accepted) or a mix of
// registrations, new items and bids; the mix once more with receipts and
// outbid notices on (a notice file per message).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mail/ExamineIncomingMessages.h"
#include "store/AppDir.h"
#include "store/RecordFile.h"

namespace {

namespace fs = std::filesystem;
using namespace gavlin;

struct NullLog : StatusLog {
    void addLine(const std::string&) override {}
};

std::string PageName(int i) {
    std::string name = "aaaaaaaa.htm";
    for (int k = 7; k >= 0 && i > 0; --k, i /= 26) name[static_cast<std::size_t>(k)] = static_cast<char>('a' + i % 26);
    return name;
}

std::string Email(int i) {
    return "user" + std::to_string(i) + "@example.com";
}

class BatchDir {
public:
    BatchDir(int n, bool mixed, bool receipts = false) {
        char tmpl[] = "/tmp/gavlin-bench-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        dir_ = tmpl;
        PrepareApplicationDirectory(dir_);
        std::string users, items;
        for (int i = 0; i < n; ++i) {
            UserRecord u;
            u.Alias = "user" + std::to_string(i);
            u.Email = Email(i);
            u.Password = "pw" + std::to_string(i);
            u.Validated = "Y";  // members the operator has validated: their bids count
            users += EncodeRecord(u);
            AuctionRecord a;
            a.FileName = PageName(i);
            a.ItemName = "item " + std::to_string(i);
            a.SellerEmail = Email(i);
            a.MinBid = "10";
            items += EncodeRecord(a);
        }
        WriteWholeFile(RecordPath<UserRecord>(dir_), users);
        if (receipts) WriteWholeFile(dir_ / "gavlin.ini", "[notices]\nreceipts = on\noutbid = on\n");
        users_ = users;
        items_ = items;
        for (int i = 0; i < n; ++i) {
            const std::string id = std::to_string(i);
            std::string body;
            switch (mixed ? i % 3 : 2) {
                case 0:
                    body = "GAVLIN=REGISTER&ALIAS=new" + id + "&REALNAME=New+User&PASSWORD=pw&EMAIL=new" + id +
                           "%40example.com&CITY=Rome";
                    break;
                case 1:
                    body = "GAVLIN=NEWAUCTION&CATEGORY=Toys&ITEMNAME=Toy+" + id + "&EMAIL=user" + id +
                           "%40example.com&MINBID=5&DESCRIPTION=A+toy%0D%0Aused";
                    break;
                default:
                    body = "GAVLIN=NEWBID&IDENTIFICATION=" + PageName(i) + "&EMAIL=user" + id +
                           "%40example.com&PASSWORD=pw" + id + "&ITEMBID=12.50";
            }
            messages_.emplace_back(id + ".msg",
                                   "From: visitor@example.org\r\nSubject: Form posted\r\n\r\n" + body + "\r\n");
        }
    }
    ~BatchDir() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Puts back the record files and the message files (the batch deletes
    // them when it commits) as they were before the batch.
    void reset() const {
        WriteWholeFile(RecordPath<UserRecord>(dir_), users_);
        WriteWholeFile(RecordPath<AuctionRecord>(dir_), items_);
        for (const auto& [name, text] : messages_) WriteWholeFile(dir_ / name, text);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().extension() == ".out") fs::remove(e.path());
        // Each round starts as the first: no letters counted yet.
        fs::remove(dir_ / "letters.txt");
    }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
    std::string users_, items_;
    std::vector<std::pair<std::string, std::string>> messages_;
};

void Run(benchmark::State& state, bool mixed, bool receipts = false) {
    const int n = static_cast<int>(state.range(0));
    BatchDir d(n, mixed, receipts);
    NullLog log;
    for (auto _ : state) {
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
        ExamineIncomingMessages(d.path(), log);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}

void BM_BidBatch(benchmark::State& state) {
    Run(state, false);
}
void BM_MixedBatch(benchmark::State& state) {
    Run(state, true);
}
void BM_MixedBatchWithReceipts(benchmark::State& state) {
    Run(state, true, true);
}

}  // namespace

BENCHMARK(BM_BidBatch)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_MixedBatch)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_MixedBatchWithReceipts)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_MAIN();
