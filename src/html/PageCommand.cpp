/*
 * Sends a command of the HTML menu to its generator; make-all runs all five in a fixed order and
 * merges their results. It also lists, writing nothing, the file names make-all would produce in
 * that order: item pages, one page per category record, the main menu, index.html when the theme
 * is in use, then the two forms.
 */
#include "html/ModernPages.h"
#include "html/PageCommon.h"
#include "html/PageGenerators.h"
#include "html/Theme.h"
#include "store/AppDir.h"

namespace gavlin {

PageResult RunPageCommand(PageCommand command, const std::filesystem::path& dir, ProgressSink& progress,
                          Messenger& messenger) {
    switch (command) {
        case PageCommand::Registration:
            return MakeRegistrationPage(dir, progress, messenger);
        case PageCommand::NewItemForm:
            return MakeNewItemFormPage(dir, progress, messenger);
        case PageCommand::ItemPages:
            return MakeItemPages(dir, progress, messenger);
        case PageCommand::CategoryPages:
            return MakeCategoryPages(dir, progress, messenger);
        case PageCommand::MainMenu:
            return MakeMainMenuPage(dir, progress, messenger);
        case PageCommand::All:
            break;
    }
    // Message wins over Finished once any generator returns it; Failed ends the loop at once, so
    // later generators do not run.
    PageResult result = PageResult::Finished;
    for (auto* generate :
         {MakeItemPages, MakeCategoryPages, MakeMainMenuPage, MakeNewItemFormPage, MakeRegistrationPage}) {
        PageResult r = generate(dir, progress, messenger);
        if (r == PageResult::Failed) return r;
        if (r == PageResult::Message) result = r;
    }
    return result;
}

// Record 3 gives "cat3.htm".
std::string CategoryPageName(RecordNo category) {
    return "cat" + std::to_string(category) + ".htm";
}

std::vector<std::string> PagesMakeAllWrites(const std::filesystem::path& dir,
                                            const std::function<bool(RecordNo)>& removed) {
    std::vector<std::string> names = ItemPagesToWrite(dir, removed);
    const auto categoryFile = RecordPath<CategoryRecord>(dir);
    if (!NearlyEmpty(categoryFile))
        for (RecordNo k = 1, n = RecordCount<CategoryRecord>(categoryFile); k <= n; ++k)
            names.push_back(CategoryPageName(k));
    names.push_back(kMainMenuPageName);
    // An existing index.html without the look's mark is the operator's, so it is listed only when
    // it is absent or was written with the look.
    if (ThemeInUse(dir)) {
        const auto index = HtmlDirectory(dir) / kIndexPageName;
        if (!FileExists(index) || WrittenWithLook(index)) names.push_back(kIndexPageName);
    }
    for (const char* page : {kNewItemFormPageName, kRegistrationPageName}) names.push_back(page);
    return names;
}

}  // namespace gavlin
