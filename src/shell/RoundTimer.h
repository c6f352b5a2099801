#pragma once
// The daily round while the program is open: every N minutes (the setting
// round.every-minutes; off unless the operator turns it on) the main window
// runs the same round as `gavlin round`, off the window's thread and under the
// directory's lock, and a line in its status bar tells how the last one went
// and when the next is due. A round never starts while a command window is open
// (every such window disables the main window) or a box waits for an answer;
// it waits for the window to close. While it runs the main window is disabled,
// as during any command.
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <filesystem>

#include "cli/QuietRound.h"

namespace gavlin {

class BackgroundRun;

inline const char* const kRoundSection = "round";
inline const char* const kRoundEveryKey = "every-minutes";

// The minutes of round.every-minutes in the site's gavlin.ini: 0 when off,
// unset or not a number of minutes from 1 to 1440 (a day).
int RoundEveryMinutes(const std::filesystem::path& dir);

class RoundTimer : public QObject {
    Q_OBJECT
public:
    RoundTimer(QMainWindow* main, std::filesystem::path dir);

    // For tests: how long one minute of the setting lasts (the checks come
    // four times as often), and a check at once.
    void setMinuteForTests(int milliseconds);

    bool roundRunning() const { return running_; }
    // The status bar line, null while the setting is off.
    QLabel* line() const { return lblRound_; }

signals:
    void roundFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();
    bool mayStart() const;
    void start();
    void finished(const QuietRoundResult& result);
    void showLine();
    void showStatusBar(bool shown);

    QMainWindow* main_;
    std::filesystem::path dir_;
    QTimer tmrRound_;
    int minuteMs_ = 60'000;
    int every_ = 0;       // minutes; 0: off
    QDateTime next_;      // when the next round is due; invalid while off
    QDateTime lastTime_;  // when the last round started; invalid before the first
    QString lastOutcome_;
    QString lastDetail_;
    bool running_ = false;
    QLabel* lblRound_ = nullptr;
};

}  // namespace gavlin
