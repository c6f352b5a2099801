#pragma once
// The FTP window: the connection boxes, the local files pattern, the status
// label and the step machine that connects, changes to the server directory,
// sends the files one after the other and disconnects, one step a second.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/FtpClient.h"
#include "store/SiteLock.h"
#include "upload/UploadPlan.h"

namespace gavlin {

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
    QLabel* lblStatus;
    QLabel* lblWarning;
    QPushButton* cmdPutFiles;
    QPushButton* cmdCancel;
    QTimer* Timer1;

    // The step state: "CONNECT", "CHANGEDIR", "PUTFILES", "DELETEFILES", "DISCONNECT" or empty.
    QString StepState() const { return lblStatus->property("tag").toString(); }
    // The client in use, for tests; null before the first upload.
    FtpClient* mFTP1() const { return ftp_.get(); }

    void cmdPutFiles_Click();

protected:
    // Closing abandons an upload in progress: the client's worker stops and is joined.
    void closeEvent(QCloseEvent* event) override;

private:
    void setState(const char* state) { lblStatus->setProperty("tag", QString::fromLatin1(state)); }
    void showStatus(const std::string& text);
    void deliverEvents();
    void completed();
    void failed(const FtpEvent& event);
    void timerTick();
    void sendNextFile();
    void disconnect();
    void finished();

    std::filesystem::path dir_;
    std::unique_ptr<FtpClient> ftp_;
    std::optional<PreparedUpload> upload_;
    std::optional<SiteLock> lock_;
    std::size_t fileIndex_ = 0;
    std::size_t deleteIndex_ = 0;
};

}  // namespace gavlin
