#include "shell/BackgroundRun.h"

#include <QApplication>
#include <QCoreApplication>
#include <new>
#include <optional>

#include "platform/QtMessenger.h"

namespace gavlin {

// Lives on the worker thread; forwards every report to the window's thread.
class BackgroundRun::Proxy : public ProgressSink, public StatusLog, public Messenger {
public:
    explicit Proxy(BackgroundRun* run) : run_(run) {}
    void setStatus(const std::string& text) override {
        post([text](RunSinks& s) {
            if (s.progress) s.progress->setStatus(text);
        });
    }
    void setPercent(int percent) override {
        post([percent](RunSinks& s) {
            if (s.progress) s.progress->setPercent(percent);
        });
    }
    void addLine(const std::string& line) override {
        post([line](RunSinks& s) {
            if (s.log) s.log->addLine(line);
        });
    }
    MsgResult show(const std::string& text, const std::string& title, MsgIcon icon, MsgButtons buttons) override {
        return run_->askOnWindowThread(text, title, icon, buttons);
    }

private:
    template <class F>
    void post(F f) {
        // Queued with the run as context: dropped if the run is gone by then.
        QMetaObject::invokeMethod(
            run_,
            [run = run_, f = std::move(f)] {
                if (!run->detached_) f(run->sinks_);
            },
            Qt::QueuedConnection);
    }
    BackgroundRun* run_;
};

void ShowUnexpectedError(QWidget* window, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const FileError& e) {
        ShowFileError(window, e, kAppTitle);
    } catch (const std::bad_alloc&) {
        ShowMessage(window, "The work was stopped: there is not enough memory for it. Gavlin goes on running.",
                    kAppTitle, MsgIcon::Critical);
    } catch (const std::exception& e) {
        ShowMessage(
            window,
            std::string("The work was stopped by an unexpected error: ") + e.what() + "\nGavlin goes on running.",
            kAppTitle, MsgIcon::Critical);
    } catch (...) {
        ShowMessage(window, "The work was stopped by an unexpected error. Gavlin goes on running.", kAppTitle,
                    MsgIcon::Critical);
    }
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        auto* widget = qobject_cast<QWidget*>(receiver);
        ShowUnexpectedError(widget ? widget->window() : QApplication::activeWindow(), std::current_exception());
        return false;
    }
}

BackgroundRun::BackgroundRun(QWidget* window, RunSinks sinks) : QObject(window), window_(window), sinks_(sinks) {
    window->installEventFilter(this);
    // The application ending during a run: stop the operation and wait, so
    // the worker never outlives the window system.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        requestCancel();
        abandon();
    });
}

void BackgroundRun::abandon() {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    answered_.notify_all();
    if (future_.valid()) future_.wait();
}

BackgroundRun* BackgroundRun::Start(QWidget* window, RunSinks sinks, Operation op,
                                    std::function<void(std::exception_ptr)> done) {
    auto* run = new BackgroundRun(window, sinks);
    run->future_ = std::async(std::launch::async, [run, op = std::move(op), done = std::move(done)] {
        Proxy proxy(run);
        std::exception_ptr error;
        try {
            op(proxy, proxy, proxy, run->cancel_);
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            run,
            [run, done, error] {
                // Queued after every report of the run, so the window has them all.
                run->future_.wait();
                run->finished_ = true;
                if (run->detached_) {
                    // The window went without it: nothing to show, nobody to tell.
                    run->deleteLater();
                    return;
                }
                if (run->window_) {
                    // What done does not handle (or rethrows) is shown here:
                    // an exception escaping into the event loop would end the program.
                    try {
                        if (done)
                            done(error);
                        else if (error)
                            std::rethrow_exception(error);
                    } catch (...) {
                        ShowUnexpectedError(run->window_, std::current_exception());
                    }
                }
                emit run->finished();
                if (run->closeRequested_ && run->window_) run->window_->close();
            },
            Qt::QueuedConnection);
    });
    return run;
}

bool BackgroundRun::isRunning() const {
    return future_.valid() && !finished_;
}

BackgroundRun::~BackgroundRun() {
    // The window is going while the operation still works (the application is
    // closing): answer its boxes with the safe choice and let it end.
    cancel_ = true;
    abandon();
}

void BackgroundRun::detach() {
    requestCancel();
    detached_ = true;
    {
        // A box the operation waits for gets its safe answer.
        std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    answered_.notify_all();
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    sinks_ = {};
    // Outlives the window; deleted once the worker has ended.
    setParent(nullptr);
}

bool BackgroundRun::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && isRunning() && closeAbandons_) {
        detach();
        return false;  // the window closes now
    }
    if (watched == window_ && event->type() == QEvent::Close && isRunning()) {
        if (closeCancels_) {
            requestCancel();
            const bool first = !closeRequested_;
            closeRequested_ = true;
            if (first) emit closeHeld();
        }
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

MsgResult BackgroundRun::askOnWindowThread(const std::string& text, const std::string& title, MsgIcon icon,
                                           MsgButtons buttons) {
    const MsgResult safe = buttons == MsgButtons::YesNo      ? MsgResult::No
                           : buttons == MsgButtons::OkCancel ? MsgResult::Cancel
                                                             : MsgResult::Ok;
    auto answer = std::make_shared<std::optional<MsgResult>>();
    QMetaObject::invokeMethod(
        this,
        [this, answer, text, title, icon, buttons, safe] {
            MsgResult r = sinks_.messenger && !detached_ ? sinks_.messenger->show(text, title, icon, buttons) : safe;
            {
                std::lock_guard lock(mutex_);
                *answer = r;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [&] { return answer->has_value() || abandoned_; });
    return answer->has_value() ? **answer : safe;
}

}  // namespace gavlin
