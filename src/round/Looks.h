#pragma once
// What the round's steps would do now, and what waits for them: the steps'
// own choosing functions, with nothing written, moved or deleted, in the
// folder or on a server. The POP3 server is only asked for its list (UIDL,
// LIST); the FTP server is not asked at all.
#include <filesystem>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "mail/MailExchange.h"
#include "platform/Clock.h"
#include "store/RecordFile.h"
#include "store/Records.h"
#include "upload/UploadPlan.h"

namespace gavlin {

struct AuctionLook {
    bool onFile = false;
    RecordNo count = 0;
    std::set<RecordNo> ended;
    std::vector<AuctionRecord> closing, endingSoon;
};

// One look at the site, step by step: each step's plan reads what the steps
// before it would leave.
struct RoundLook {
    RoundLook(std::filesystem::path dir, std::ostream& out, std::ostream& err, bool offline);
    std::filesystem::path dir;
    std::ostream& out;
    std::ostream& err;
    bool offline;
    ConfigRecord config;
    LocalTime now;
    // Left by maintenance: the auctions it closes and the notices it writes.
    AuctionLook auctions;
    std::vector<NoticeToSend> fromMaintenance;
    // Left by maintenance and make-all: the folder of pages as the upload would find it.
    FolderChange folder;
};

// The dry run of each step, after "== NAME (dry run): "; false: it would fail.
bool PlanRetrieve(RoundLook& look);
bool PlanMaintenance(RoundLook& look);
bool PlanMakeAll(RoundLook& look);
bool PlanUpload(RoundLook& look);
bool PlanSend(RoundLook& look);
// status: what waits for the step, under its label; false: it could not be looked at.
bool LookRetrieve(RoundLook& look);
bool LookMaintenance(RoundLook& look);
bool LookUpload(RoundLook& look);
bool LookSend(RoundLook& look);

// An upload's plan, read without changing anything.
struct UploadLook {
    UploadCheck check = UploadCheck::Ready;
    UploadPlan plan;
    bool recorded = false;  // the manifest knows this server: not a first (full) upload
    std::string host;
};
UploadLook LookAtUpload(const std::filesystem::path& dir, const ConfigRecord& config, bool changedOnly,
                        const FolderChange* change = nullptr);
void ListUpload(std::ostream& out, const UploadPlan& plan);

}  // namespace gavlin
