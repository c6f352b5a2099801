#pragma once
// The five page generators and the page commands that run them. Each reports
// through a progress sink (its caption, the bar, "Finished") and a messenger.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Reporting.h"
#include "store/RecordFile.h"

namespace gavlin {

enum class PageResult {
    Finished,  // the pages are written
    Message,   // returned early after an informational message (nothing to do)
    Failed,    // a file could not be read or written; the message named it
};

PageResult MakeItemPages(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger);
PageResult MakeCategoryPages(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger);
PageResult MakeMainMenuPage(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger);
PageResult MakeRegistrationPage(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger);
PageResult MakeNewItemFormPage(const std::filesystem::path& dir, ProgressSink& progress, Messenger& messenger);

// The commands of the HTML menu.
enum class PageCommand { All, Registration, NewItemForm, ItemPages, CategoryPages, MainMenu };

// Runs the command's generators. Make-all runs all five in order and goes on
// after a generator that only had nothing to do; a file error ends it.
PageResult RunPageCommand(PageCommand command, const std::filesystem::path& dir, ProgressSink& progress,
                          Messenger& messenger);

// The files of HTML that the generators would write now, in their order,
// without writing or touching any file: what a dry run reports. removed:
// the auctions.dat records (by number) that a maintenance run before them
// takes out, so they get no page.
std::vector<std::string> ItemPagesToWrite(const std::filesystem::path& dir,
                                          const std::function<bool(RecordNo)>& removed = {});
std::string CategoryPageName(RecordNo category);
// Make-all's files: the item pages, the category pages, the main menu and the two forms.
std::vector<std::string> PagesMakeAllWrites(const std::filesystem::path& dir,
                                            const std::function<bool(RecordNo)>& removed = {});

}  // namespace gavlin
