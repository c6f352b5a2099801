/*
 * Builds the main window, which has a background cut into ten tiles, five picture buttons laid
 * over it, a status label and a menu bar made from the kMenus table. Every button and menu item
 * goes through RunMenuCommand. RunMenuCommand first checks kFileChecks for a record file the
 * command needs, then calls the handler registered under the item's name. A command is enabled
 * when it has a non-empty handler or a file check, and that state is settled once, when the window
 * is built. The status label shows a button's text while the pointer is over it and returns to the
 * version text when the pointer moves onto the background.
 */
#include "shell/frmMain.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "platform/Locations.h"
#include "platform/QtMessenger.h"
#include "shell/AppContext.h"
#include "shell/Centre.h"
#include "shell/CommandWindow.h"
#include "shell/Help.h"
#include "shell/frmAbout.h"
#include "store/RecordFile.h"

namespace gavlin {

namespace {

const char* const kVersionText = "Gavlin Version 1.0";

// The background is five tiles by two, so the picture area is 640 by 256 pixels. Each button is 44
// pixels square, with 6 pixels between buttons.
constexpr int kTile = 128;
constexpr int kButton = 44;
constexpr int kButtonGap = 6;

struct MenuItem {
    const char* name;
    const char* caption;  // nullptr: a separator
};

struct Menu {
    const char* name;
    const char* caption;
    std::initializer_list<MenuItem> items;
};

const Menu kMenus[] = {
    {"mnuSystem",
     "&System",
     {{"mnuConfiguration", "&Configuration"},
      {"mnuCategory", "Category &Maintenance"},
      {"mnuMaintenance", "&Run System Maintenance"},
      {"mnusep1", nullptr},
      {"mnuExit", "E&xit"}}},
    {"mnuAuctions",
     "&Auctions",
     {{"mnuAuctionsEdit", "&View, Add and Edit Auctions"},
      {"mnuUnvalidatedAuctions", "Search for &Unvalidated Auctions"}}},
    {"mnuUsers",
     "&Users",
     {{"mnuUserEdit", "&View, Add and Edit Users"}, {"mnuUnvalidatedUsers", "Search for &Unvalidated Users"}}},
    {"mnuHTML",
     "&HTML",
     {{"mnuHTMLAll", "Make &All Necessary HTML Files"},
      {"mnuAuctionRegister", "Make User &Registration Form HTML"},
      {"mnuNewItems", "Make &New Items Input Form HTML"},
      {"mnuIndividual", "Create &Individual Auctions HTML"},
      {"mnuCategoryHTML", "Create &Category HTML"},
      {"mnuMainMenu", "Make &Main Menu HTML"}}},
    {"mnuInternet",
     "&Internet",
     {{"mnuSendMail", "&Send Outgoing Messages"},
      {"mnuGetEmail", "&Retrieve Email Messages"},
      {"mnuFTP", "&FTP HTML files to Server"}}},
    {"mnuHelp", "&Help", {{"mnuAbout", "&About Gavlin"}, {"mnuSep2", nullptr}, {"mnuOnlineHelp", "&Online Help"}}},
};

// Commands that need a record file answer with a message when it is missing,
// whether or not their window exists yet.
struct FileCheck {
    const char* menuName;
    const char* file;
    const char* message;
};

const FileCheck kFileChecks[] = {
    {"mnuMaintenance", "auctions.dat", "No Auctions Currently on File"},
    {"mnuUnvalidatedAuctions", "auctions.dat", "No Auctions Currently on File"},
    {"mnuAuctionsEdit", "category.dat",
     "No Categories have been defined.  Select System Menu then Category Maintenance to add new Categories."},
    {"mnuUnvalidatedUsers", "reguser.dat", "No Users Currently on File"},
};

// Linear search of kFileChecks; nullptr when the command needs no file.
const FileCheck* FileCheckOf(const QString& menuName) {
    for (const FileCheck& check : kFileChecks)
        if (menuName == QLatin1String(check.menuName)) return &check;
    return nullptr;
}

// A handler that is registered but empty counts as none.
const MenuHandler* HandlerOf(const QString& menuName) {
    const MenuHandler* handler = FindMenuHandler(menuName);
    return handler && *handler ? handler : nullptr;
}

// A command with a file check counts as available even without a handler, so it can still answer
// with its missing-file message.
bool Available(const QString& menuName) {
    return HandlerOf(menuName) || FileCheckOf(menuName);
}

}  // namespace

void InstallMainWindowCommands() {
    // Each command is registered only when no handler exists yet. A handler registered earlier
    // stays in place, and building a second main window registers nothing twice.
    if (!HandlerOf("mnuExit")) RegisterMenuHandler("mnuExit", [](QWidget* main) { main->close(); });
    if (!HandlerOf("mnuAbout"))
        // Not a child of the main window: a disabled window disables its child windows too.
        RegisterMenuHandler("mnuAbout", [](QWidget* main) { OpenCommandWindow(main, new frmAbout); });
    if (!HandlerOf("mnuOnlineHelp"))
        RegisterMenuHandler("mnuOnlineHelp", [](QWidget* main) {
            // The help belongs to the program, not to the site: beside the executable or installed.
            SetHelpFile(ProgramFile("gavlin.hlp").string());
            ShowHelp(main, kHelpContents);
        });
}

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmMain");
    setWindowTitle("Gavlin");
    InstallMainWindowCommands();

    auto* central = new QWidget(this);
    central->setObjectName("picMain");
    auto* area = new QWidget(central);
    area->setObjectName("picBackground");
    area->setFixedSize(5 * kTile, 2 * kTile);

    // One drawing cut into the ten tiles, so the background reads as one picture.
    QPixmap background = Picture("background", QSize(5 * kTile, 2 * kTile));
    // Tile i sits at column i % 5 and row i / 5. For example, i = 7 gives column 2, row 1, cut
    // from (256, 128).
    for (int i = 0; i < 10; ++i) {
        int col = i % 5, row = i / 5;
        auto* tile = new PictureControl(background.copy(col * kTile, row * kTile, kTile, kTile), area);
        tile->setObjectName(QStringLiteral("Image1_%1").arg(i));
        tile->move(col * kTile, row * kTile);
        // Pointer moves over any tile reach backgroundMoved, which puts the version text back
        // after a button's text.
        connect(tile, &PictureControl::mouseMoved, this, &frmMain::backgroundMoved);
        Image1[i] = tile;
    }

    // Five 44-pixel buttons and four 6-pixel gaps take 244 pixels. Centred in the 256-pixel
    // height, top is 6 and step is 50, so the buttons sit at 6, 56, 106, 156 and 206.
    const int top = (2 * kTile - (5 * kButton + 4 * kButtonGap)) / 2;
    const int step = kButton + kButtonGap;
    imgAuctions = addPictureButton("imgAuctions", "auctions", "Generate All Necessary HTML Files", "mnuHTMLAll", top);
    imgMaintenance = addPictureButton("imgMaintenance", "maintenance", "Run Maintenance", "mnuMaintenance", top + step);
    imgGetMail =
        addPictureButton("imgGetMail", "getmail", "Retrieve New Email Messages", "mnuGetEmail", top + 2 * step);
    imgSendMail =
        addPictureButton("imgSendMail", "sendmail", "Send Email Notifications", "mnuSendMail", top + 3 * step);
    imgExit = addPictureButton("imgExit", "exit", "Exit Gavlin", "mnuExit", top + 4 * step);

    lblStatus = new QLabel(kVersionText, central);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setFrameShape(QFrame::Panel);
    lblStatus->setFrameShadow(QFrame::Sunken);
    lblStatus->setMinimumHeight(lblStatus->sizeHint().height() + 6);

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(area);
    layout->addWidget(lblStatus);
    setCentralWidget(central);

    buildMenuBar();
    // Fixed only after buildMenuBar, so that the size hint includes the menu bar.
    setFixedSize(sizeHint());
    CentreOnScreen(this);
}

PictureControl* frmMain::addPictureButton(const char* name, const char* picture, const char* statusText,
                                          const char* menuName, int top) {
    // Parented to the tile area through Image1[0], so the tiles must exist before any button.
    // raise keeps the button above the tiles it overlaps.
    auto* button = new PictureControl(picture, QSize(kButton, kButton), Image1[0]->parentWidget());
    button->setObjectName(name);
    button->setToolTip(statusText);
    button->setCursor(Qt::PointingHandCursor);
    button->move(kButtonGap, top);
    button->raise();
    // Settled once here: a handler registered after construction does not enable the button.
    button->setAvailable(Available(menuName));
    const QString text = QString::fromLatin1(statusText), command = QString::fromLatin1(menuName);
    connect(button, &PictureControl::mouseMoved, this, [this, text] { showButtonStatus(text); });
    connect(button, &PictureControl::clicked, this, [this, command] { RunMenuCommand(command); });
    return button;
}

void frmMain::buildMenuBar() {
    QMenuBar* bar = menuBar();
    for (const Menu& m : kMenus) {
        QMenu* menu = bar->addMenu(QString::fromLatin1(m.caption));
        menu->setObjectName(m.name);
        menu->menuAction()->setObjectName(m.name);
        for (const MenuItem& item : m.items) {
            // Separators get their object name too, then skip the enabling and connection below.
            QAction* action = item.caption ? menu->addAction(QString::fromLatin1(item.caption)) : menu->addSeparator();
            action->setObjectName(item.name);
            if (!item.caption) continue;
            const QString name = QString::fromLatin1(item.name);
            action->setEnabled(Available(name));
            connect(action, &QAction::triggered, this, [this, name] { RunMenuCommand(name); });
        }
    }
}

void frmMain::RunMenuCommand(const QString& menuName) {
    // The file check runs before the handler. A missing file shows its message and the handler is
    // not called.
    if (const FileCheck* check = FileCheckOf(menuName)) {
        bool exists = false;
        try {
            // FileExists may throw FileError, which is caught here.
            exists = FileExists(ApplicationDirectory() / check->file);
        } catch (const FileError& e) {
            // An unreachable directory is an error, not a missing file; and it
            // must not escape into the event loop.
            ShowMessage(this, e.what(), kAppTitle, MsgIcon::Critical);
            return;
        }
        if (!exists) {
            ShowMessage(this, check->message);
            return;
        }
    }
    // With no handler, a command whose file check passed does nothing.
    if (const MenuHandler* handler = HandlerOf(menuName)) (*handler)(this);
}

void frmMain::showButtonStatus(const QString& text) {
    // Marks the label as showing a button's text, so that the next background move restores it.
    statusText_ = true;
    lblStatus->setText(text);
    // repaint paints at once, rather than waiting for the event loop.
    lblStatus->repaint();
}

void frmMain::backgroundMoved() {
    // Only the first background move after a button's text resets the label; later moves return at
    // once without repainting.
    if (!statusText_) return;
    statusText_ = false;
    lblStatus->setText(kVersionText);
    lblStatus->repaint();
}

}  // namespace gavlin
