/*
 * Attaches a photo to an auction item. The loaded record is located again, the item's page name
 * gives the picture file names, the photo is made into a picture and a thumbnail, and both are
 * written to the pictures folder. Each outcome, success or failure, leaves one line and one
 * summary in the EditLog under "items".
 */
#include "store/PictureEdits.h"

#include "store/Pictures.h"
#include "store/Text.h"

namespace gavlin {

namespace {

// A null log is allowed and records nothing, and the summary gets the "items: " prefix.
void Note(EditLog* log, bool problem, std::string line, std::string summary) {
    if (log) log->note(EditNote{"items", problem, std::move(line), "items: " + std::move(summary)});
}

}  // namespace

PictureResult AttachPicture(const std::filesystem::path& dir, const LoadedRecord& loaded, std::string_view photo,
                            const std::string& source, EditLog* log) {
    PictureResult r;
    r.edit = LocateRecord<AuctionRecord>(dir, loaded);
    const std::string page = Trim(FieldText<&AuctionRecord::FileName>(loaded.bytes));
    const std::string named = "item " + (page.empty() ? std::string("(no name)") : page);
    // When the record could not be found unchanged, nothing is written and its outcome is passed
    // back as it stands.
    if (!r.edit.done()) {
        if (r.edit.outcome == EditOutcome::FileFailed) {
            Note(log, true, std::string(r.edit.error->what()) + ". " + r.edit.advice(),
                 named + " has no new picture, a file error");
        } else {
            const char* how = r.edit.outcome == EditOutcome::Gone ? "removed or renamed" : "changed";
            Note(log, true,
                 "The " + named + " was " + how +
                     " by another run of Gavlin after it was read, so it has no new "
                     "picture. " +
                     r.edit.advice(),
                 named + " has no new picture, " + how + " by another run");
        }
        return r;
    }
    // Marks the result Refused with the reason and logs it, and returns r so each caller can write
    // return refuse(...).
    const auto refuse = [&](std::string why) {
        r.edit.outcome = EditOutcome::Refused;
        r.why = std::move(why);
        Note(log, true, "The picture " + source + " was not attached to the " + named + ": " + r.why + ".",
             named + " has no new picture, " + r.why);
        return r;
    };
    // Checked before the photo is made, so an item without a usable page name costs no image work.
    if (!PictureNamesOf(page))
        return refuse("the item has no page to show it on (its page name is not a plain file name)");
    try {
        r.picture = ThePictureMaker().make(photo);
    } catch (const PictureError& e) {
        return refuse(e.what());
    }
    try {
        WriteItemPicture(dir, page, r.picture);
    } catch (const FileError& e) {
        r.edit.outcome = EditOutcome::FileFailed;
        r.edit.error = e;
        Note(log, true, std::string(e.what()) + ". " + r.edit.advice(), named + " has no new picture, a file error");
        return r;
    }
    Note(log, false,
         "Attached the picture " + source + " to the " + named + " (" + std::to_string(r.picture.width) + " x " +
             std::to_string(r.picture.height) + " pixels, and a thumbnail).",
         named + " picture attached");
    return r;
}

}  // namespace gavlin
