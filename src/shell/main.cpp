#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/Locations.h"
#include "platform/QtPictureMaker.h"
#include "shell/BackgroundRun.h"
#include "shell/ConfigExtras.h"
#include "shell/Display.h"
#include "shell/Gui.h"
#include "shell/Pictures.h"
#include "shell/Subsystems.h"

int main(int argc, char** argv) {
    // A write past a file-size limit (ulimit -f) fails with EFBIG and is
    // reported like a full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    gavlin::CommandLine cl = gavlin::ParseCommandLine(args);
    switch (cl.action) {
        case gavlin::CommandLine::Action::Help:
            std::cout << gavlin::UsageText();
            return 0;
        case gavlin::CommandLine::Action::Version:
            std::cout << gavlin::VersionText();
            return 0;
        case gavlin::CommandLine::Action::UsageError:
            std::cerr << gavlin::UsageErrorLine(cl.error);
            return 2;
        default:
            break;
    }

    // The site lives in the chosen directory or the user's data folder, never
    // beside the program, which may sit in a read-only prefix or a build tree.
    gavlin::ChosenDirectory chosen =
        gavlin::ChooseApplicationDirectory(cl.dir, gavlin::DirectoryEnvironment::FromProcess());
    if (!chosen.problem && chosen.isDataFolder) chosen.problem = gavlin::CheckApplicationDirectory(chosen.dir, true);
    if (chosen.problem) {
        std::cerr << *chosen.problem << '\n';
        return 1;
    }
    // Pictures are made with Qt's image classes, which need no display: the
    // commands use them as the windows do.
    static gavlin::QtPictureMaker pictureMaker;
    gavlin::UsePictureMaker(&pictureMaker);
    if (cl.action == gavlin::CommandLine::Action::Command)
        return gavlin::RunCommand(cl.command, chosen.dir, std::cout, std::cerr,
                                  {gavlin::ConsoleOptions::FromProcess(cl.quiet), cl.commandOptions, cl.waitSeconds});

    // Without a display QApplication would abort; say what to do instead.
    if (auto missing = gavlin::MissingDisplay()) {
        std::cerr << *missing << '\n';
        return 1;
    }
    gavlin::GuardedApplication app(argc, argv);
    app.setDesktopFileName("gavlin");
    gavlin::UseDesktopKeyring();
    app.setWindowIcon(QIcon(gavlin::Picture("logo", QSize(128, 128))));
    // A directory that cannot be written still opens (start-up says so and the
    // operator can look around); a missing one or a file cannot.
    if (auto problem = gavlin::CheckApplicationDirectory(chosen.dir, false, false)) {
        std::cerr << *problem << '\n';
        QMessageBox::critical(nullptr, "Gavlin", QString::fromStdString(*problem));
        return 1;
    }
    gavlin::InstallAllCommands();
    return gavlin::RunGui(chosen.dir);
}
