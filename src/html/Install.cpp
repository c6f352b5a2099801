// The commands of the HTML menu: each shows the progress window while its
// generators run, with the main window disabled, and closes it afterwards.
#include <memory>
#include <optional>

#include "html/PageGenerators.h"
#include "platform/QtMessenger.h"
#include "shell/AppContext.h"
#include "shell/BackgroundRun.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/WindowLock.h"
#include "shell/frmGeneric.h"

namespace gavlin {

namespace {

void Run(QWidget* mainWindow, PageCommand command) {
    auto lock = LockSiteForWindow(mainWindow, ApplicationDirectory());
    if (!lock) return;
    // The directory stays locked until the generators have finished.
    auto held = std::make_shared<std::optional<SiteLock>>(std::move(lock));
    auto* progress = new frmGeneric(nullptr);
    OpenCommandWindow(mainWindow, progress);
    auto messenger = std::make_shared<QtMessenger>(progress);
    BackgroundRun::Start(
        progress, {progress, nullptr, messenger.get()},
        [command, dir = ApplicationDirectory()](ProgressSink& p, StatusLog&, Messenger& m, const std::atomic<bool>&) {
            RunPageCommand(command, dir, p, m);
        },
        [progress, messenger, held](std::exception_ptr error) {
            held->reset();
            progress->close();
            if (error) std::rethrow_exception(error);
        });
}

}  // namespace

void InstallHtmlCommands() {
    RegisterMenuHandler("mnuHTMLAll", [](QWidget* w) { Run(w, PageCommand::All); });
    RegisterMenuHandler("mnuAuctionRegister", [](QWidget* w) { Run(w, PageCommand::Registration); });
    RegisterMenuHandler("mnuNewItems", [](QWidget* w) { Run(w, PageCommand::NewItemForm); });
    RegisterMenuHandler("mnuIndividual", [](QWidget* w) { Run(w, PageCommand::ItemPages); });
    RegisterMenuHandler("mnuCategoryHTML", [](QWidget* w) { Run(w, PageCommand::CategoryPages); });
    RegisterMenuHandler("mnuMainMenu", [](QWidget* w) { Run(w, PageCommand::MainMenu); });
}

}  // namespace gavlin
