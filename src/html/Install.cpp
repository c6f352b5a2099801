// The commands of the HTML menu: each shows the progress window while its
// generators run, with the main window disabled, and closes it afterwards.
#include <memory>

#include "html/PageGenerators.h"
#include "platform/QtMessenger.h"
#include "shell/AppContext.h"
#include "shell/BackgroundRun.h"
#include "shell/CommandWindow.h"
#include "shell/Subsystems.h"
#include "shell/frmGeneric.h"

namespace gavlin {

namespace {

void Run(QWidget* mainWindow, PageCommand command) {
    auto* progress = new frmGeneric(nullptr);
    OpenCommandWindow(mainWindow, progress);
    auto messenger = std::make_shared<QtMessenger>(progress);
    BackgroundRun::Start(
        progress, {progress, nullptr, messenger.get()},
        [command, dir = ApplicationDirectory()](ProgressSink& p, StatusLog&, Messenger& m) {
            RunPageCommand(command, dir, p, m);
        },
        [progress, messenger](std::exception_ptr error) {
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
