/*
 * Each accessor returns one static record, made at its first call and shared by every caller; the
 * configuration alone starts from defaults.
 */
#include "shell/WorkingCopy.h"

namespace gavlin {

ConfigRecord& ConfigCopy() {
    static ConfigRecord r = DefaultConfigRecord();
    return r;
}

CategoryRecord& CategoryCopy() {
    static CategoryRecord r;
    return r;
}

UserRecord& UserCopy() {
    static UserRecord r;
    return r;
}

AuctionRecord& AuctionCopy() {
    static AuctionRecord r;
    return r;
}

}  // namespace gavlin
