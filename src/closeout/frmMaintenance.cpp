/*
 * A window that hosts a maintenance run and serves as the run's StatusLog and ProgressSink. Log
 * lines go to the read-only text box and percentages go to the bar. run() passes the work to
 * BackgroundRun with this window as both sinks. It keeps the site lock until the completion
 * callback runs, then enables Done. A FileError from the run is shown in a message box.
 */
#include "closeout/frmMaintenance.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <optional>

#include "closeout/MaintenanceRun.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/BackgroundRun.h"
#include "shell/Centre.h"

namespace gavlin {

frmMaintenance::frmMaintenance(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmMaintenance");
    setWindowTitle("Maintenance");

    txtMaintenance = new QPlainTextEdit(this);
    txtMaintenance->setObjectName("txtMaintenance");
    txtMaintenance->setReadOnly(true);
    txtMaintenance->setMinimumSize(480, 240);

    panProgress = new QProgressBar(this);
    panProgress->setObjectName("panProgress");
    panProgress->setRange(0, 100);
    panProgress->setValue(0);

    cmdDone = new QPushButton("&Done", this);
    cmdDone->setObjectName("cmdDone");
    cmdDone->setEnabled(false);
    connect(cmdDone, &QPushButton::clicked, this, &QWidget::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdDone);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(txtMaintenance);
    layout->addWidget(panProgress);
    layout->addLayout(buttons);
    CentreOnScreen(this);
}

void frmMaintenance::run(const std::filesystem::path& dir, SiteLock lock) {
    cmdDone->setEnabled(false);
    // The lock is kept in a shared optional captured by the completion callback. reset() there
    // releases it as soon as the run has ended and before Done is enabled, rather than whenever
    // the callback object is destroyed.
    auto held = std::make_shared<std::optional<SiteLock>>(std::move(lock));
    BackgroundRun::Start(
        this, {this, this, nullptr},
        [dir](ProgressSink& progress, StatusLog& log, Messenger&, const std::atomic<bool>&) {
            // The Messenger and the stop flag are not used, so a started run goes on to its end.
            MaintenanceRun(dir, log, progress);
        },
        [this, held](std::exception_ptr error) {
            held->reset();
            cmdDone->setEnabled(true);
            cmdDone->setFocus();
            if (!error) return;
            // Only FileError and types derived from it, such as MaintenanceError, are caught here.
            // Other exceptions are rethrown out of the callback.
            try {
                std::rethrow_exception(error);
            } catch (const FileError& e) {
                ShowFileError(this, e, kAppTitle);
            }
        });
}

void frmMaintenance::addLine(const std::string& line) {
    // A description may hold line breaks of any kind; the box shows them as lines.
    QString text = FromLatin1(line);
    // CR LF is replaced before lone CR; in the other order, "a\r\nb" would become two line breaks
    // instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor end(txtMaintenance->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text + QLatin1Char('\n'));
    // Keeps the newest line in view.
    txtMaintenance->verticalScrollBar()->setValue(txtMaintenance->verticalScrollBar()->maximum());
}

void frmMaintenance::setPercent(int percent) {
    // Clamps to the bar's range: -5 shows as 0, 130 as 100.
    panProgress->setValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

}  // namespace gavlin
