#pragma once
// The FTP window: the connection boxes, the local files pattern, the status
// label, and the upload's steps (connect, change to the server directory, send
// the files one after the other, disconnect), each worked off the window's
// thread, one a second after the one before.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/SiteLog.h"
#include "platform/FtpClient.h"
#include "store/SiteLock.h"
#include "upload/UploadPlan.h"
#include "upload/UploadRun.h"

namespace gavlin {

class BackgroundRun;

class frmFTP : public QWidget {
    Q_OBJECT
public:
    // Fills the boxes from config.dat of dir.
    explicit frmFTP(const std::filesystem::path& dir, QWidget* parent = nullptr);
    ~frmFTP() override;

    QLineEdit* txtHost;
    QLineEdit* txtLogonName;
    QLineEdit* txtLogonPassword;
    QLineEdit* txtDst;
    QLineEdit* txtSrc;
    QCheckBox* chkChanged;
    QCheckBox* chkVerify;  // with chkChanged: also what the server lacks or holds cut
    QLabel* lblStatus;
    QLabel* lblProgress;  // "File n of N" and what remains; at the end, how it went
    QLabel* lblWarning;
    QPushButton* cmdPutFiles;
    QPushButton* cmdCancel;
    QTimer* Timer1;

    // The step state: "CONNECT", "CHANGEDIR", "PUTFILES", "DELETEFILES", "DISCONNECT" or empty.
    QString StepState() const { return lblStatus->property("tag").toString(); }
    // The client in use, for tests; null before the first upload has connected.
    FtpClient* mFTP1() const { return run_ ? run_->client() : nullptr; }

    void cmdPutFiles_Click();

    // The pauses of every FTP window: before the next step after one has
    // ended, and before a step the client was too busy for is tried again.
    struct StepPauses {
        int nextMs = 1000;
        int busyMs = 2000;
    };
    // For tests that do not watch the pace; returns the pauses before.
    static StepPauses SetStepPauses(StepPauses pauses);

protected:
    // Closing during a step abandons the upload: the transfer stops at once and
    // the window goes as soon as the step has returned.
    void closeEvent(QCloseEvent* event) override;

private:
    void setState(const char* state) { lblStatus->setProperty("tag", QString::fromLatin1(state)); }
    void showStatus(const std::string& text);
    void showProgress();
    void advance();
    void startStep();
    void stepEnded(UploadRun::Outcome outcome);
    void timerTick();
    void finished();

    std::filesystem::path dir_;
    std::unique_ptr<UploadRun> run_;
    BackgroundRun* step_ = nullptr;   // the step working, if any
    QTimer* progressTick_ = nullptr;  // refreshes the progress while a file goes
    bool retry_ = false;              // the next tick performs the same step again
    QString warnings_;
    std::optional<SiteLock> lock_;
    // The upload's lines in gavlin.log, as the upload command leaves them; open while a run is.
    std::unique_ptr<SiteLog> log_;
    bool errorLogged_ = false, logEnded_ = false;
    // Writes the summary and closes the log; ending: what stopped the run early, if it did.
    void endLog(const char* ending = nullptr);
};

}  // namespace gavlin
