#pragma once
// The window of the maintenance run: the run's log, its progress bar and
// Done, which stays disabled until the run has ended (normally or not).
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "platform/Reporting.h"
#include "store/SiteLock.h"

namespace gavlin {

class frmMaintenance : public QWidget, public StatusLog, public ProgressSink {
    Q_OBJECT
public:
    explicit frmMaintenance(QWidget* parent = nullptr);

    // Runs the maintenance on dir off the window's thread, holding lock until
    // it has ended; a failure is shown in a message box. Done is enabled
    // afterwards in either case, and the window cannot be closed before.
    void run(const std::filesystem::path& dir, SiteLock lock);

    void addLine(const std::string& line) override;
    void setStatus(const std::string& text) override { addLine(text); }
    void setPercent(int percent) override;

    QPlainTextEdit* txtMaintenance;
    QProgressBar* panProgress;
    QPushButton* cmdDone;
};

}  // namespace gavlin
