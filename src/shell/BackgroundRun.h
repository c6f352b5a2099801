#pragma once
// How a window runs a long operation: the operation works off the window's
// thread, so the window repaints and stays responsive; its progress, status
// lines and boxes reach the window queued; the window refuses to close until
// the operation has ended; and nothing keeps a pointer to a window that may go.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "platform/Reporting.h"

namespace gavlin {

// The window-side receivers of what an operation reports; any may be null.
struct RunSinks {
    ProgressSink* progress = nullptr;
    StatusLog* log = nullptr;
    Messenger* messenger = nullptr;
};

class BackgroundRun : public QObject {
    Q_OBJECT
public:
    // What runs on the worker thread; it reports through the proxies it is given.
    using Operation = std::function<void(ProgressSink&, StatusLog&, Messenger&)>;

    // Starts op for window. The sinks belong to window (or live as long as it).
    // done runs on window's thread after op has returned or thrown (the
    // exception is passed on, null when none), unless window is gone by then.
    static BackgroundRun* Start(QWidget* window, RunSinks sinks, Operation op,
                                std::function<void(std::exception_ptr)> done);

    bool isRunning() const;
    // Blocks, processing events, until the run has ended (for tests and for
    // closing the application while a run is under way).
    void waitForFinished();

    ~BackgroundRun() override;

signals:
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BackgroundRun(QWidget* window, RunSinks sinks);
    MsgResult askOnWindowThread(const std::string& text, const std::string& title, MsgIcon icon, MsgButtons buttons);

    class Proxy;
    QPointer<QWidget> window_;
    RunSinks sinks_;
    std::future<void> future_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool abandoned_ = false;
};

}  // namespace gavlin
