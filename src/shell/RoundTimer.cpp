#include "shell/RoundTimer.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QStatusBar>
#include <csignal>
#include <memory>

#include "platform/FileError.h"
#include "platform/Interrupt.h"
#include "shell/BackgroundRun.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

QString Clock(const QDateTime& t) {
    return t.time().toString("HH:mm");
}

}  // namespace

int RoundEveryMinutes(const std::filesystem::path& dir) {
    const std::string value = Trim(Settings::Load(dir).value(kRoundSection, kRoundEveryKey));
    if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int minutes = std::stoi(value);
    return minutes <= 24 * 60 ? minutes : 0;
}

RoundTimer::RoundTimer(QMainWindow* main, std::filesystem::path dir)
    : QObject(main), main_(main), dir_(std::move(dir)) {
    setObjectName("tmrRound");
    main_->installEventFilter(this);
    connect(&tmrRound_, &QTimer::timeout, this, &RoundTimer::check);
    tmrRound_.start(minuteMs_ / 4);
    check();
}

void RoundTimer::setMinuteForTests(int milliseconds) {
    minuteMs_ = milliseconds;
    tmrRound_.start(std::max(1, minuteMs_ / 4));
    every_ = 0;  // scheduled anew with the new minute
    check();
}

bool RoundTimer::eventFilter(QObject* watched, QEvent* event) {
    // A round that came due while a window was open starts as soon as the window has gone.
    if (watched == main_ && event->type() == QEvent::EnabledChange && main_->isEnabled() && !running_)
        QTimer::singleShot(0, this, &RoundTimer::check);
    return QObject::eventFilter(watched, event);
}

// Every quarter minute: the setting as it is now (the configuration window or
// `gavlin config set` may have changed it), and the round when it is due.
void RoundTimer::check() {
    int every = every_;
    try {
        every = RoundEveryMinutes(dir_);
    } catch (const FileError&) {
        // An unreadable gavlin.ini keeps the schedule as it was; the commands report the file.
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (every != every_) {
        every_ = every;
        next_ = every_ > 0 ? now.addMSecs(qint64(every_) * minuteMs_) : QDateTime();
        showStatusBar(every_ > 0);
    }
    if (every_ > 0 && !running_ && now >= next_ && mayStart()) start();
    showLine();
}

bool RoundTimer::mayStart() const {
    // A command window (it disables the main window) or a box waiting for an answer: the operator is at work.
    return main_->isEnabled() && !QApplication::activeModalWidget();
}

void RoundTimer::start() {
    running_ = true;
    lastTime_ = QDateTime::currentDateTime();
    main_->setEnabled(false);
    showLine();
    auto result = std::make_shared<QuietRoundResult>();
    auto* run = BackgroundRun::Start(
        main_, {},
        [dir = dir_, result](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>&) {
            *result = RunQuietRound(dir);
        },
        [this, result](std::exception_ptr error) {
            if (error) {
                result->state = QuietRoundResult::State::Failed;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    result->firstError = e.what();
                } catch (...) {
                }
            }
            finished(*result);
        });
    // Closing the program during the round closes it once the round has ended.
    run->setCloseCancels(true);
    connect(run, &BackgroundRun::finished, run, &QObject::deleteLater);
}

void RoundTimer::finished(const QuietRoundResult& result) {
    running_ = false;
    main_->setEnabled(true);
    using State = QuietRoundResult::State;
    switch (result.state) {
        case State::Ok:
            lastOutcome_ = "ok";
            break;
        case State::Failed:
            lastOutcome_ = result.failedStep.empty()
                               ? QString("failed (see log)")
                               : QString("failed at %1 (see log)").arg(QString::fromStdString(result.failedStep));
            break;
        case State::Busy:
            lastOutcome_ = "not run, another Gavlin was working on the site";
            break;
        case State::Stopped:
            lastOutcome_ = "stopped by a signal";
            break;
    }
    lastDetail_ = QString::fromStdString(result.firstError);
    next_ = QDateTime::currentDateTime().addMSecs(qint64(every_) * minuteMs_);
    showLine();
    emit roundFinished();
    if (result.state == State::Stopped) {
        // The signal came to end the program; the round has undone its step first.
        ClearInterrupt();
        std::raise(result.signal);
    }
}

void RoundTimer::showStatusBar(bool shown) {
    if (shown && !lblRound_) {
        lblRound_ = new QLabel;
        lblRound_->setObjectName("lblRound");
        main_->statusBar()->addWidget(lblRound_, 1);
        main_->statusBar()->setSizeGripEnabled(false);
    }
    if (!lblRound_) return;
    main_->statusBar()->setVisible(shown);
    // The main window keeps a fixed size; the line adds its own height, or takes it away again.
    if (main_->layout()) main_->layout()->activate();
    main_->setFixedSize(main_->sizeHint());
}

void RoundTimer::showLine() {
    if (!lblRound_ || every_ <= 0) return;
    QString text;
    if (lastTime_.isValid() && !running_) text = QString("last round %1: %2; ").arg(Clock(lastTime_), lastOutcome_);
    if (running_)
        text = QString("round running since %1").arg(Clock(lastTime_));
    else if (QDateTime::currentDateTime() >= next_ && !mayStart())
        text += "next round when the open window is closed";
    else
        text += QString("next round %1").arg(Clock(next_));
    lblRound_->setText(text);
    const QString log = QString::fromStdString((dir_ / "gavlin.log").string());
    lblRound_->setToolTip(lastDetail_.isEmpty() ? "The log: " + log : lastDetail_ + "\nThe log: " + log);
}

}  // namespace gavlin
