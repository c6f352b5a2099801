#include "upload/frmFTP.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTextOption>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "platform/BoxText.h"
#include "platform/ClearTextLogon.h"
#include "platform/FtpClient.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "round/Operations.h"
#include "shell/BackgroundRun.h"
#include "shell/Centre.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/NoticeSettings.h"
#include "store/Settings.h"
#include "store/SettingsModel.h"
#include "store/Text.h"

namespace gavlin {

namespace {

frmFTP::StepPauses stepPauses;

// A label whose long text wraps, at a blank or, for a long path, anywhere,
// inside a fixed number of lines, so the window keeps its size.
class WrapLabel : public QLabel {
public:
    WrapLabel(const QString& text, QWidget* parent, int lines) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(fontMetrics().lineSpacing() * lines + 2 * margin() + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(QRectF(contentsRect()), text(), option);
    }
};

QLineEdit* Box(QWidget* parent, const char* name, int width) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setMinimumWidth(width);
    return box;
}

}  // namespace

frmFTP::frmFTP(const std::filesystem::path& dir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), dir_(dir) {
    setObjectName("frmFTP");
    setWindowTitle("FTP Upload Files to Server");

    txtHost = Box(this, "txtHost", 320);
    txtLogonName = Box(this, "txtLogonName", 200);
    txtLogonPassword = Box(this, "txtLogonPassword", 200);
    txtLogonPassword->setEchoMode(QLineEdit::Password);
    txtDst = Box(this, "txtDst", 320);
    txtSrc = Box(this, "txtSrc", 320);
    chkChanged = new QCheckBox("&Only changed files", this);
    chkChanged->setObjectName("chkChanged");
    chkChanged->setChecked(false);
    chkVerify = new QCheckBox("&Verify the server's copies", this);
    chkVerify->setObjectName("chkVerify");
    chkVerify->setChecked(false);
    chkVerify->setEnabled(false);
    chkVerify->setToolTip("Also sends every page that is missing on the server or has another size there");
    // A long path or error wraps instead of widening the window or being cut at its edge.
    lblStatus = new WrapLabel("Idle...", this, 3);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setMinimumWidth(320);
    lblProgress = new WrapLabel("", this, 3);
    lblProgress->setObjectName("lblProgress");
    // Shown while the Host box names a server that the password would reach in clear text.
    lblWarning = new QLabel(this);
    lblWarning->setObjectName("lblWarning");
    lblWarning->setWordWrap(true);
    lblWarning->setTextFormat(Qt::PlainText);
    lblWarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblWarning->setVisible(false);
    cmdPutFiles = new QPushButton("&FTP Files ", this);
    cmdPutFiles->setObjectName("cmdPutFiles");
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setSingleShot(false);

    auto* form = new QFormLayout;
    form->addRow("Host:", txtHost);
    form->addRow("LogonName:", txtLogonName);
    form->addRow("Password:", txtLogonPassword);
    form->addRow("Server Directory:", txtDst);
    form->addRow("Local Files:", txtSrc);
    form->addRow("", chkChanged);
    form->addRow("", chkVerify);
    form->addRow("Status:", lblStatus);
    form->addRow("", lblProgress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPutFiles);
    buttons->addWidget(cmdCancel);
    auto* fields = new QVBoxLayout;
    fields->addLayout(form);
    fields->addWidget(lblWarning);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FieldsArea(fields));
    layout->addLayout(buttons);

    connect(txtHost, &QLineEdit::textChanged, this, [this](const QString& host) {
        const std::string text = host.trimmed().toStdString();
        const auto server = ParseFtpHost(text);
        const auto warning =
            server ? ClearTextLogonWarning("FTP", text, server->security == FtpServer::Security::None) : std::nullopt;
        lblWarning->setText(warning ? QString::fromStdString(*warning) : QString());
        lblWarning->setVisible(warning.has_value());
    });
    connect(chkChanged, &QCheckBox::toggled, chkVerify, &QWidget::setEnabled);
    // "Only changed files" is on as it was last left: kept in gavlin.ini, off when never set.
    try {
        chkChanged->setChecked(SettingIsOn(Settings::Load(dir_).value(kUploadSection, kChangedOnlyKey)));
    } catch (const std::exception&) {
        // An unreadable gavlin.ini leaves the box off; the upload itself does not need it.
    }
    connect(chkChanged, &QCheckBox::toggled, this, [this](bool on) {
        try {
            SettingsModel settings = SettingsModel::Load(dir_);
            settings.set("upload.changed-only", on ? "on" : "off");
            if (const SaveOutcome saved = settings.save(); saved.failure)
                throw std::runtime_error(saved.failure->text());
        } catch (const std::exception& e) {
            warnings_ = QString::fromStdString(std::string("The choice is not remembered: ") + e.what());
            showProgress();
        }
    });
    connect(cmdPutFiles, &QPushButton::clicked, this, &frmFTP::cmdPutFiles_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(Timer1, &QTimer::timeout, this, &frmFTP::timerTick);
    // The bytes of the file being sent, while it goes.
    progressTick_ = new QTimer(this);
    progressTick_->setInterval(250);
    connect(progressTick_, &QTimer::timeout, this, &frmFTP::showProgress);

    // The boxes serve this upload only; nothing is written back.
    const ConfigRecord config = ReadConfig(dir_);
    FillBox(txtHost, FromLatin1(Trim(config.FTPHostName)));
    FillBox(txtLogonName, FromLatin1(Trim(config.FTPLogonName)));
    try {
        FillBox(txtLogonPassword, FromLatin1(AccountSecret(dir_, Account::Ftp, config.FTPLogonPassword).value));
    } catch (const CredentialError& e) {
        lblWarning->setText(QString::fromLatin1(e.what()));
        lblWarning->setVisible(true);
    }
    FillBox(txtDst, FromLatin1(Trim(config.FTPUploadDirectory)));
    FillBox(txtSrc, FromLatin1(LocalFilesPattern(dir_)));
    CentreOnScreen(this);
}

// A step still working is abandoned first: its transfer stops at once and the
// worker ends before the run it works on goes.
frmFTP::~frmFTP() {
    Timer1->stop();
    delete step_;
    step_ = nullptr;
    run_.reset();
}

void frmFTP::closeEvent(QCloseEvent* event) {
    // A step working holds the close back (its run lets the close cancel it), so
    // here no step works: the connection just goes.
    Timer1->stop();
    endLog("; cancelled");
    run_.reset();
    log_.reset();
    lock_.reset();
    QWidget::closeEvent(event);
}

void frmFTP::showStatus(const std::string& text) {
    lblStatus->setText(FromLatin1(text));
    lblStatus->repaint();
}

namespace {

std::string Amount(long long bytes) {
    if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 10 * 1024 * 1024) return std::to_string((bytes + 512) / 1024) + " kB";
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

}  // namespace

void frmFTP::showProgress() {
    QString text;
    if (run_ && run_->state() == UploadRun::State::PutFiles && run_->fileNumber() > 0) {
        const long long size = run_->currentFileSize();
        const long long done =
            step_ && run_->client() ? std::clamp<long long>(run_->client()->bytesSent(), 0, size) : 0;
        std::string line = "File " + std::to_string(run_->fileNumber()) + " of " + std::to_string(run_->fileCount());
        if (done > 0) line += " (" + Amount(done) + " of " + Amount(size) + ")";
        text = QString::fromStdString(line + ", " + Amount(run_->bytesLeft() - done) + " to go");
    } else if (run_ && run_->state() == UploadRun::State::Done) {
        text = FromLatin1(run_->EndLine());
        // What only an upload of changed files removes: closed auctions' pages stay online meanwhile.
        if (const std::size_t left = run_->leftOnServer(); left > 0)
            text += QString::fromStdString("; " + std::to_string(left) + (left == 1 ? " old page" : " old pages") +
                                           " left on the server (\"Only changed files\" deletes " +
                                           (left == 1 ? "it" : "them") + ")");
        // Each page the server refused, in its words; the others went on.
        for (const auto& line : run_->RefusalLines()) text += "\n" + FromLatin1(line);
    } else if (run_ && run_->failed())
        text = FromLatin1(run_->EndLine());
    if (!warnings_.isEmpty()) text += (text.isEmpty() ? "" : "\n") + warnings_;
    lblProgress->setText(text);
}

void frmFTP::cmdPutFiles_Click() {
    if (step_) return;
    const std::string src = Trim(ToLatin1(txtSrc->text()));
    txtSrc->setText(FromLatin1(src));
    UploadSettings s{Trim(ToLatin1(txtHost->text())),
                     Trim(ToLatin1(txtLogonName->text())),
                     Trim(ToLatin1(txtLogonPassword->text())),
                     Trim(ToLatin1(txtDst->text())),
                     src,
                     chkChanged->isChecked()};
    // What ends the upload before it starts leaves the command's lines too.
    auto refused = [&](SiteLog::Kind kind, const std::string& line, const char* summary, int exitStatus) {
        if (lock_) {
            SiteLog log(dir_, "upload", true);
            log.write(kind, line);
            log.write(SiteLog::Kind::Summary, CommandSummary("upload", summary, exitStatus));
        }
        lock_.reset();
    };
    try {
        if (!lock_) lock_.emplace(LockSite(dir_));
        switch (CheckUpload(dir_, s)) {
            case UploadCheck::NoFiles:
                refused(SiteLog::Kind::Status, kNoFilesToSend, "upload: no files to send", 0);
                ShowMessage(this, kNoFilesToSend);
                return;
            case UploadCheck::MissingData:
                refused(SiteLog::Kind::Problem, kFillInAllBoxes, "", 1);
                ShowMessage(this, kFillInAllBoxes, kMissingData);
                return;
            case UploadCheck::Ready:
                break;
        }
    } catch (const std::exception& e) {
        refused(SiteLog::Kind::Problem, e.what(), "", 1);
        ShowMessage(this, e.what(), kAppTitle, MsgIcon::Critical);
        return;
    }

    UploadOptions options;
    options.changedOnly = s.changedOnly;
    options.verify = s.changedOnly && chkVerify->isChecked();
    // A fresh run for each upload, from a fresh file list; the status texts
    // come from the steps entered here, on the window's thread.
    Timer1->stop();
    retry_ = false;
    warnings_.clear();
    run_.reset();
    log_ = std::make_unique<SiteLog>(dir_, "upload", true);
    errorLogged_ = logEnded_ = false;
    if (auto server = ParseFtpHost(s.host))
        if (auto warning = ClearTextLogonWarning("FTP", s.host, server->security == FtpServer::Security::None))
            log_->write(SiteLog::Kind::Status, *warning);
    run_ = std::make_unique<UploadRun>(dir_, s, options, [this, log = log_.get()](const std::string& text) {
        // One call at a time, from whichever thread performs the step.
        log->write(SiteLog::Kind::Status, text);
        // A step reports too (another try, a leftover deleted) from its own thread.
        if (QThread::currentThread() == thread())
            showStatus(text);
        else
            QMetaObject::invokeMethod(
                this, [this, text] { showStatus(text); }, Qt::QueuedConnection);
    });
    setCursor(Qt::WaitCursor);
    cmdPutFiles->setEnabled(false);
    advance();
    startStep();
}

void frmFTP::advance() {
    run_->Advance();
    if (run_->state() != UploadRun::State::Done) setState(run_->StateName());
    showProgress();
}

void frmFTP::startStep() {
    auto outcome = std::make_shared<UploadRun::Outcome>(UploadRun::Outcome::Failed);
    UploadRun* run = run_.get();
    step_ = BackgroundRun::Start(
        this, {},
        [run, outcome](ProgressSink&, StatusLog&, Messenger&, const std::atomic<bool>& cancel) {
            *outcome = run->Perform(cancel);
        },
        [this, outcome](std::exception_ptr) {
            BackgroundRun* ended = step_;
            step_ = nullptr;
            progressTick_->stop();
            // Closed during the step: the window goes right after this.
            if (ended && ended->closeRequested()) return;
            stepEnded(*outcome);
        });
    step_->setCloseCancels(true);
    connect(step_, &BackgroundRun::closeHeld, this, [this] {
        // Seen at once; the transfer stops within about a second and the window goes.
        cmdCancel->setEnabled(false);
        showStatus("Cancelling...");
    });
    connect(step_, &BackgroundRun::finished, step_, &QObject::deleteLater);
    if (run_->state() == UploadRun::State::PutFiles) progressTick_->start();
}

void frmFTP::stepEnded(UploadRun::Outcome outcome) {
    for (const auto& w : run_->TakeWarnings()) {
        warnings_ += (warnings_.isEmpty() ? "" : "\n") + FromLatin1(w);
        if (log_) log_->write(SiteLog::Kind::Problem, w);
    }
    // The failure once, as the command reports it.
    if (outcome == UploadRun::Outcome::Failed && log_ && !errorLogged_) {
        errorLogged_ = true;
        log_->write(SiteLog::Kind::Problem, run_->error());
    }
    switch (outcome) {
        case UploadRun::Outcome::Completed:
            // The next step a second after this one.
            Timer1->setInterval(stepPauses.nextMs);
            Timer1->start();
            break;
        case UploadRun::Outcome::Busy:
            // The same step again two seconds later.
            retry_ = true;
            Timer1->setInterval(stepPauses.busyMs);
            Timer1->start();
            break;
        case UploadRun::Outcome::Failed:
            showStatus(run_->error());
            if (run_->state() == UploadRun::State::Connect) {
                // No connection to close: ready for another try, the error stays.
                finished();
            } else if (run_->state() == UploadRun::State::Disconnect) {
                advance();
                finished();
            } else {
                advance();
                startStep();
            }
            break;
    }
    showProgress();
}

frmFTP::StepPauses frmFTP::SetStepPauses(StepPauses pauses) {
    return std::exchange(stepPauses, pauses);
}

void frmFTP::timerTick() {
    Timer1->stop();
    if (!run_ || step_) return;
    if (retry_) {
        retry_ = false;
        startStep();
        return;
    }
    if (run_->state() == UploadRun::State::Disconnect || run_->state() == UploadRun::State::Done) {
        advance();
        finished();
        return;
    }
    advance();
    startStep();
}

void frmFTP::finished() {
    cmdPutFiles->setEnabled(true);
    unsetCursor();
    showProgress();
    endLog();
    lock_.reset();
}

void frmFTP::endLog(const char* ending) {
    if (!log_ || logEnded_ || !run_) return;
    if (!ending) {
        for (const auto& line : run_->RefusalLines()) log_->write(SiteLog::Kind::Problem, line);
        log_->write(SiteLog::Kind::Status, run_->SummaryLine());
        const OperationResult r = UploadResult(*run_);
        log_->write(SiteLog::Kind::Summary, CommandSummary("upload", r.summary, r.exitStatus()));
    } else {
        log_->write(SiteLog::Kind::Summary, run_->SummaryLine() + ending);
    }
    // The log stays open as long as the run, which keeps its address for its status texts.
    logEnded_ = true;
}

}  // namespace gavlin
