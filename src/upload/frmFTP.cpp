#include "upload/frmFTP.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>

#include "platform/BoxText.h"
#include "platform/ClearTextLogon.h"
#include "platform/FtpClient.h"
#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/Centre.h"
#include "store/Accounts.h"
#include "store/AppDir.h"
#include "store/Text.h"

namespace gavlin {

namespace {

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
    lblStatus = new QLabel("Idle...", this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setMinimumWidth(320);
    // A long path is cut off at the window's edge instead of widening the window.
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblStatus->setTextFormat(Qt::PlainText);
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
    form->addRow("Status:", lblStatus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdPutFiles);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lblWarning);
    layout->addLayout(buttons);

    connect(txtHost, &QLineEdit::textChanged, this, [this](const QString& host) {
        const std::string text = host.trimmed().toStdString();
        const auto server = ParseFtpHost(text);
        const auto warning =
            server ? ClearTextLogonWarning("FTP", text, server->security == FtpServer::Security::None) : std::nullopt;
        lblWarning->setText(warning ? QString::fromStdString(*warning) : QString());
        lblWarning->setVisible(warning.has_value());
    });
    connect(cmdPutFiles, &QPushButton::clicked, this, &frmFTP::cmdPutFiles_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(Timer1, &QTimer::timeout, this, &frmFTP::timerTick);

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

// The client goes first: its worker is stopped and joined while the window,
// to which it posts, still exists.
frmFTP::~frmFTP() {
    ftp_.reset();
}

void frmFTP::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    ftp_.reset();
    upload_.reset();
    lock_.reset();
    QWidget::closeEvent(event);
}

void frmFTP::showStatus(const std::string& text) {
    lblStatus->setText(FromLatin1(text));
    lblStatus->repaint();
}

void frmFTP::cmdPutFiles_Click() {
    const std::string src = Trim(ToLatin1(txtSrc->text()));
    txtSrc->setText(FromLatin1(src));
    UploadSettings s{Trim(ToLatin1(txtHost->text())),
                     Trim(ToLatin1(txtLogonName->text())),
                     Trim(ToLatin1(txtLogonPassword->text())),
                     Trim(ToLatin1(txtDst->text())),
                     src,
                     chkChanged->isChecked()};
    try {
        if (!lock_) lock_.emplace(LockSite(dir_));
        upload_.emplace(dir_);
        switch (PrepareUpload(dir_, s, *upload_)) {
            case UploadCheck::NoFiles:
                upload_.reset();
                lock_.reset();
                ShowMessage(this, kNoFilesToSend);
                return;
            case UploadCheck::MissingData:
                upload_.reset();
                lock_.reset();
                ShowMessage(this, kFillInAllBoxes, kMissingData);
                return;
            case UploadCheck::Ready:
                break;
        }
    } catch (const std::exception& e) {
        upload_.reset();
        lock_.reset();
        ShowMessage(this, e.what(), kAppTitle, MsgIcon::Critical);
        return;
    }

    fileIndex_ = 0;
    deleteIndex_ = 0;
    // A fresh client for each upload: the mode switch of the old component
    // has no counterpart, the client is always asynchronous.
    ftp_.reset();
    ftp_ = std::make_unique<FtpClient>(
        [this] { QMetaObject::invokeMethod(this, &frmFTP::deliverEvents, Qt::QueuedConnection); });
    setCursor(Qt::WaitCursor);
    cmdPutFiles->setEnabled(false);
    ftp_->setUser(s.user);
    ftp_->setPassword(s.password);
    ftp_->setHost(s.host);
    setState("CONNECT");
    showStatus("Connecting...");
    ftp_->Connect();
}

void frmFTP::deliverEvents() {
    if (!ftp_) return;
    while (auto event = ftp_->TakeEvent()) {
        if (event->kind == FtpEvent::Kind::Completed)
            completed();
        else
            failed(*event);
    }
}

void frmFTP::completed() {
    if (upload_ && StepState() == "PUTFILES" && fileIndex_ > 0) {
        const auto& put = upload_->plan.puts[fileIndex_ - 1];
        try {
            upload_->manifest.Accepted(put.name, put.size, put.hash);
        } catch (const std::exception& e) {
            showStatus(e.what());
            disconnect();
            return;
        }
    } else if (upload_ && StepState() == "DELETEFILES" && deleteIndex_ > 0) {
        try {
            upload_->manifest.Deleted(upload_->plan.deletes[deleteIndex_ - 1]);
        } catch (const std::exception& e) {
            showStatus(e.what());
            disconnect();
            return;
        }
    }
    Timer1->setInterval(1000);
    Timer1->start();
}

void frmFTP::failed(const FtpEvent& event) {
    showStatus("AsyncError: " + event.text);
    if (StepState() != "CONNECT") {
        disconnect();
    } else {
        cmdPutFiles->setEnabled(true);
        unsetCursor();
        upload_.reset();
        lock_.reset();
    }
}

void frmFTP::disconnect() {
    setState("DISCONNECT");
    showStatus("Disconnecting...");
    ftp_->Disconnect();
}

void frmFTP::timerTick() {
    Timer1->stop();
    if (!ftp_ || !upload_) return;
    const QString state = StepState();
    if (state == "CONNECT") {
        const std::string dst = Trim(ToLatin1(txtDst->text()));
        if (dst.empty()) {
            setState("PUTFILES");
            sendNextFile();
        } else {
            setState("CHANGEDIR");
            showStatus("Changing directory...");
            ftp_->ChangeDir(dst);
        }
    } else if (state == "CHANGEDIR") {
        setState("PUTFILES");
        sendNextFile();
    } else if (state == "PUTFILES" || state == "DELETEFILES") {
        sendNextFile();
    } else if (state == "DISCONNECT") {
        finished();
    }
}

void frmFTP::sendNextFile() {
    const auto& plan = upload_->plan;
    if (fileIndex_ >= plan.puts.size()) {
        // Files Gavlin put there earlier that are gone here, once the new pages are up.
        if (deleteIndex_ < plan.deletes.size()) {
            const std::string& name = plan.deletes[deleteIndex_];
            setState("DELETEFILES");
            showStatus("Deleting " + name);
            ++deleteIndex_;
            if (ftp_->DeleteFile(name) == FtpClient::Start::Busy) {
                --deleteIndex_;
                Timer1->setInterval(2000);
                Timer1->start();
            }
            return;
        }
        setState("DISCONNECT");
        ftp_->Disconnect();
        return;
    }
    const auto& put = plan.puts[fileIndex_];
    setState("PUTFILES");
    showStatus("Putting " + put.entry);
    ++fileIndex_;
    try {
        upload_->manifest.Starting(put.name);
    } catch (const std::exception& e) {
        showStatus(e.what());
        disconnect();
        return;
    }
    if (ftp_->PutFile(put.local, put.name) == FtpClient::Start::Busy) {
        --fileIndex_;
        Timer1->setInterval(2000);
        Timer1->start();
    }
}

void frmFTP::finished() {
    cmdPutFiles->setEnabled(true);
    unsetCursor();
    showStatus("Idle...");
    upload_.reset();
    lock_.reset();
}

}  // namespace gavlin
