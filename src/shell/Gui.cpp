#include "shell/Gui.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <optional>

#include "html/Theme.h"
#include "platform/QtMessenger.h"
#include "platform/SftpSession.h"
#include "shell/AppContext.h"
#include "shell/ButtonKeys.h"
#include "shell/ColourScheme.h"
#include "shell/CommandWindow.h"
#include "shell/FirstStartWizard.h"
#include "shell/RoundTimer.h"
#include "shell/WorkingCopy.h"
#include "shell/frmMain.h"
#include "shell/frmSplash.h"
#include "store/AppDir.h"
#include "store/NoticeSettings.h"
#include "store/SiteLock.h"

namespace gavlin {

namespace {

// What the main window does when it loads: a default config.dat and the HTML
// sub-directory. A directory that refuses config.dat is reported, and the
// window opens anyway so the operator can still look around and get help.
void OpenMainWindow() {
    const std::filesystem::path& dir = ApplicationDirectory();
    std::error_code ignored;
    std::filesystem::current_path(dir, ignored);
    // Under the lock, so that an interrupted run is finished or undone before
    // anything is shown; a directory busy with a command is left to it.
    std::optional<SiteLock> lock;
    try {
        lock.emplace(LockSite(dir));
    } catch (const std::exception&) {
    }
    PreparedDirectory prepared = PrepareApplicationDirectory(dir);
    // A new site starts with the modern look; its default names already point at the files.
    std::optional<std::string> themeProblem;
    if (prepared.created) themeProblem = WriteThemeFilesForNewSite(dir);
    // A new site also answers its visitors: receipts and outbid notices on.
    if (prepared.created)
        if (auto problem = WriteNoticeDefaultsForNewSite(dir); problem && !themeProblem) themeProblem = problem;
    lock.reset();
    ConfigCopy() = prepared.config;

    auto* main = new frmMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the application, even while a command window is open.
    QObject::connect(main, &QObject::destroyed, [] {
        QTimer::singleShot(0, qApp, [] {
            QApplication::closeAllWindows();
            QCoreApplication::exit(0);
        });
    });
    main->show();
    // The round every N minutes, when the operator has asked for it.
    new RoundTimer(main, dir);
    if (prepared.damage) {
        std::string text = *prepared.damage;
        QTimer::singleShot(0, main, [main, text] { ShowMessage(main, text, kAppTitle, MsgIcon::Exclamation); });
    }
    if (prepared.problem) {
        // An existing config.dat that cannot be read is not a directory problem.
        std::error_code error;
        const bool existed = std::filesystem::exists(dir / "config.dat", error);
        std::string text = existed
                               ? "The configuration file config.dat could not be read in " + dir.string() + ".\n\n" +
                                     *prepared.problem + "\n\nGavlin goes on with the default configuration."
                               : "The configuration file config.dat could not be created in " + dir.string() + ".\n\n" +
                                     *prepared.problem +
                                     "\n\nGavlin goes on with the default configuration, but nothing can be saved "
                                     "in this directory until it is writable. To work on a writable directory, "
                                     "start Gavlin with --dir DIR.";
        // After the splash has gone, so the box is not hidden behind it.
        QTimer::singleShot(0, main, [main, text] { ShowMessage(main, text, kAppTitle, MsgIcon::Exclamation); });
    }
    if (themeProblem) {
        std::string text = *themeProblem;
        QTimer::singleShot(0, main, [main, text] { ShowMessage(main, text, kAppTitle, MsgIcon::Exclamation); });
    }
    // After any box about config.dat itself.
    if (prepared.exposed) {
        std::string text = *prepared.exposed;
        QTimer::singleShot(0, main, [main, text] { ShowMessage(main, text, kAppTitle, MsgIcon::Exclamation); });
    }
    // A new site asks what it needs, after any box; Cancel leaves the default configuration.
    if (prepared.created && !prepared.problem)
        QTimer::singleShot(0, main, [main, dir] { OpenCommandWindow(main, new FirstStartWizard(dir)); });
}

// A key's passphrase for an SFTP log-on, asked in a box on the window thread
// (the log-on waits for it on its own thread).
std::optional<std::string> AskPassphrase(const std::string& prompt) {
    std::optional<std::string> answer;
    auto ask = [&] {
        bool ok = false;
        const QString text = QInputDialog::getText(QApplication::activeWindow(), QString::fromUtf8(kAppTitle),
                                                   QString::fromStdString(prompt), QLineEdit::Password, {}, &ok);
        if (ok) answer = text.toStdString();
    };
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        ask();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), ask, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace

void StartGui(const std::filesystem::path& dir, SplashTimes times) {
    SetApplicationDirectory(dir);
    InstallButtonKeys(QCoreApplication::instance());
    FollowColourScheme(dir);
    SetSshPassphraseAsker(AskPassphrase);
    std::error_code ignored;
    std::filesystem::current_path(dir, ignored);
    auto* splash = new frmSplash(OpenMainWindow, times.timerMs, times.waitMs);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
}

int RunGui(const std::filesystem::path& dir) {
    StartGui(dir);
    return QApplication::exec();
}

}  // namespace gavlin
