#pragma once
// How a window runs a long operation: the operation works off the window's
// thread, so the window repaints and stays responsive; its progress, status
// lines and boxes reach the window queued; the window cannot be closed while
// the operation works (or, where the window allows it, closing asks the
// operation to stop and the window goes once it has ended); and nothing keeps
// a pointer to a window that may go.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <mutex>

#include "platform/Reporting.h"

namespace gavlin {

// Shows an exception that ended a window's work in a box on window: a file
// error as such, anything else (out of memory, an error of the standard
// library) with its cause. The program goes on running.
void ShowUnexpectedError(QWidget* window, std::exception_ptr error);

// The program's application object: an exception that escapes a window's
// own handler (a button, a menu command) is shown by ShowUnexpectedError
// instead of ending the program through the event loop.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// The window-side receivers of what an operation reports; any may be null.
struct RunSinks {
    ProgressSink* progress = nullptr;
    StatusLog* log = nullptr;
    Messenger* messenger = nullptr;
};

class BackgroundRun : public QObject {
    Q_OBJECT
public:
    // What runs on the worker thread; it reports through the proxies it is given
    // and may stop early once cancel is set.
    using Operation = std::function<void(ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>& cancel)>;

    // Starts op for window. The sinks belong to window (or live as long as it).
    // done runs on window's thread after op has returned or thrown (the
    // exception is passed on, null when none), unless window is gone by then.
    // An exception that done does not handle, or rethrows, is shown in a box.
    static BackgroundRun* Start(QWidget* window, RunSinks sinks, Operation op,
                                std::function<void(std::exception_ptr)> done);

    bool isRunning() const;
    // Asks the operation to stop; it decides where it can.
    void requestCancel() { cancel_ = true; }
    // Lets closing the window during the run act as Cancel (the default is to
    // refuse the close).
    void setCloseCancels(bool cancels) { closeCancels_ = cancels; }
    // Whether the operator closed the window during the run: done may then
    // skip what it would show, as the window goes right after it.
    bool closeRequested() const { return closeRequested_; }
    // For an operation that changes nothing (a check, a look at a server):
    // closing the window lets it go at once. The operation is asked to stop
    // and left to end on its own; its reports and its result are dropped,
    // done is not called, and the run deletes itself when the worker ends.
    void setCloseAbandons(bool abandons) { closeAbandons_ = abandons; }

    ~BackgroundRun() override;

signals:
    void finished();
    // The operator closed the window and the run was asked to stop (with
    // setCloseCancels): the window says so until the run has ended.
    void closeHeld();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BackgroundRun(QWidget* window, RunSinks sinks);
    void abandon();
    void detach();
    MsgResult askOnWindowThread(const std::string& text, const std::string& title, MsgIcon icon, MsgButtons buttons);

    class Proxy;
    QPointer<QWidget> window_;
    RunSinks sinks_;
    std::future<void> future_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool abandoned_ = false;
    std::atomic<bool> cancel_{false};
    bool closeRequested_ = false;
    bool closeCancels_ = false;
    bool closeAbandons_ = false;
    std::atomic<bool> detached_{false};  // let go by a close: no window, no sinks
    bool finished_ = false;              // set on the window's thread once done has been called
};

}  // namespace gavlin
