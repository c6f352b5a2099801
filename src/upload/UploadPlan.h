#pragma once
// What an upload sends and deletes, and the record of what Gavlin has put on
// which server: the manifest "ftp-manifest.txt" in the application directory.
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace gavlin {

inline const char* const kNoFilesToSend = "No files to send!";
inline const char* const kFillInAllBoxes = "Please fill in all of the boxes";
inline const char* const kMissingData = "Missing Data";
inline const char* const kManifestName = "ftp-manifest.txt";

// The local files pattern of a site: the application directory followed by "/HTML/*.*".
std::string LocalFilesPattern(const std::filesystem::path& appDir);

// The ordinary files that match the pattern's file name part (letter case
// ignored; "*.*" takes every name) in the directory of its directory part, in
// the order the directory lists them; each entry is that directory part
// followed by the name. Symbolic links and directories are left out. A
// relative directory part is taken from appDir. A folder that is not there
// gives an empty list; a folder or entry that cannot be read throws FileError.
std::vector<std::string> BuildFileList(const std::string& pattern, const std::filesystem::path& appDir);

// The part of an entry after its last "/" (the whole entry without one).
std::string RemoteName(const std::string& entry);

bool WildcardMatch(const std::string& pattern, const std::string& name);

// Where the files go; a different target means a full upload. The site's own
// folder is no part of it: a site moved or renamed still knows its server.
struct UploadTarget {
    std::string host, user, directory;
    bool operator==(const UploadTarget&) const = default;
};

struct ManifestEntry {
    long long size = -1;
    std::string hash;  // empty: a transfer was started and its outcome is unknown
};

// The manifest: the target it belongs to and, per remote name, what was last
// accepted. Changes are appended one line at a time, each line only once the
// server has taken what it says, so an upload cut off at any point leaves the
// file true for every line in it; the file is compacted when the next upload
// begins. Starting and Deleted return once their lines are synced to disk.
// Accepted returns once its line is written: one writer thread gathers the
// lines for up to 50 ms and syncs them at once while the transfers go on (a
// power cut may lose the last of them, and those files are then sent again);
// Flush has it sync at once and waits. A failed sync is reported by the next
// call and by Flush. Starting, Accepted, Deleted and Flush may be called from
// several threads at once (one per connection).
class Manifest {
public:
    explicit Manifest(std::filesystem::path appDir);
    // Syncs what is still unsynced; a failure then goes unreported (call Flush first).
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;
    // Reads the file; entries of another target are dropped. Throws FileError.
    void Load(const UploadTarget& target);
    // Rewrites the file atomically with the target and the current entries.
    void Compact();
    void Starting(const std::string& name);
    // Starting for each name, in one append (one sync for a whole upload's files).
    void Starting(const std::vector<std::string>& names);
    void Accepted(const std::string& name, long long size, const std::string& hash);
    void Deleted(const std::string& name);
    // Returns once every line written so far is on disk. Throws FileError
    // when a sync of the file failed, now or since the file was opened.
    void Flush();
    // Not while another thread changes the manifest.
    const std::map<std::string, ManifestEntry>& entries() const { return entries_; }

private:
    // Updates the entries and appends the lines in one write under the lock;
    // with wait, returns once the lines are synced.
    void append(const std::vector<std::string>& names, const std::optional<ManifestEntry>& entry,
                const std::string& lines, bool wait);
    void syncLoop();
    // Has the writer sync the lines up to upTo now and waits for it; throws its failure.
    void awaitSync(std::unique_lock<std::mutex>& lock, unsigned long long upTo);
    // Throws the sync failure, if there was one. Under the lock.
    void checkSynced() const;
    std::filesystem::path file_;
    UploadTarget target_;
    std::map<std::string, ManifestEntry> entries_;
    std::mutex mutex_;
    std::condition_variable wake_;    // lines to sync, or the end
    std::condition_variable synced_;  // a sync has ended
    unsigned long long written_ = 0;  // appends written to fd_
    unsigned long long onDisk_ = 0;   // appends synced
    int syncErrno_ = 0;               // the first failed sync's cause
    int waiting_ = 0;                 // callers waiting for a sync
    bool stop_ = false;
    std::thread syncer_;  // started with the first append
    int fd_ = -1;         // the file, open for appending from the first line on
};

// The content hash recorded in the manifest (SHA-256, hex). Throws FileError.
std::string FileHash(const std::filesystem::path& file, long long* size = nullptr);

// The work of one upload: the entries to send, in list order, and the remote
// names to delete (only with changedOnly: files recorded in the manifest that
// are no longer in the list).
struct UploadPlan {
    struct Put {
        std::string entry, name, hash;
        std::filesystem::path local;  // the entry, taken from the application directory when relative
        long long size = 0;
    };
    std::vector<Put> puts;
    std::vector<std::string> deletes;
    // Without changedOnly: the files recorded in the manifest that are no
    // longer in the list, left on the server (an upload of only changed files
    // deletes them).
    std::vector<std::string> leftOnServer;
    // With changedOnly: the files left out as unchanged (a check of the server may still send them).
    std::vector<Put> unchanged;
};
// pictures: entries sent into the server directory's "pictures" folder
// ("pictures/NAME"), before the pages. notYetWritten: entries of files that an
// earlier step would write (a dry run of the round); they are sent, whatever
// the manifest holds.
UploadPlan MakeUploadPlan(const std::vector<std::string>& files, const std::filesystem::path& appDir,
                          const Manifest& manifest, bool changedOnly, const std::vector<std::string>& pictures = {},
                          const std::set<std::string>& notYetWritten = {});

// The item pictures of HTML/pictures (*.jpg) as entries, when the pattern
// names the site's HTML folder; none for any other folder.
std::vector<std::string> SitePictureFiles(const std::string& pattern, const std::filesystem::path& appDir);

// The boxes of an upload, trimmed.
struct UploadSettings {
    std::string host, user, password, directory, pattern;
    bool changedOnly = false;
};

// Everything an upload needs before it connects: the plan, and the manifest
// loaded for its target and compacted. Throws FileError.
struct PreparedUpload {
    explicit PreparedUpload(const std::filesystem::path& appDir) : manifest(appDir) {}
    UploadPlan plan;
    Manifest manifest;
};
enum class UploadCheck { Ready, NoFiles, MissingData };
// The checks alone, quick (no file is read): the first two steps of PrepareUpload.
UploadCheck CheckUpload(const std::filesystem::path& appDir, const UploadSettings& settings);
// The checks of the upload button in their order: a pattern that lists no
// file, then a required box left blank. When Ready, fills prepared.
UploadCheck PrepareUpload(const std::filesystem::path& appDir, const UploadSettings& settings,
                          PreparedUpload& prepared);

// The decision of PrepareUpload alone, changing nothing (a dry run, the
// status): the manifest is read for the target, never compacted or written.
// The local files as the steps before the upload would leave them (a dry run
// of the round): remote names that would be gone, and those that would be
// written (a page written again goes up when its content now differs from
// the last upload; a new one goes up).
struct FolderChange {
    std::set<std::string> removed, written;
};
UploadCheck PlanUpload(const std::filesystem::path& appDir, const UploadSettings& settings, Manifest& manifest,
                       UploadPlan& plan, const FolderChange* change = nullptr);

// A name the manifest can hold (no tab or line break).
bool RecordableName(const std::string& name);

}  // namespace gavlin
