/*
 * Shows the window program's message boxes. ShowMessage and ShowFileError each hand their message
 * to the test handler when one is set. Otherwise ShowBox builds a modal QMessageBox: it maps the
 * program's icon and button enums onto Qt's, and maps Qt's answer back to a MsgResult. File errors
 * get their window text from FileErrorText, which decodes the file name the way the file system
 * spells it.
 */
#include "platform/QtMessenger.h"

#include <QFile>
#include <QMessageBox>

#include "platform/Latin1.h"

namespace gavlin {

namespace {
// A function-local static, so the handler exists on first use from any caller and stays empty
// until a test sets one.
MessageHandler& Handler() {
    static MessageHandler h;
    return h;
}
}  // namespace

void SetMessageHandlerForTests(MessageHandler handler) {
    Handler() = std::move(handler);
}

namespace {
MsgResult ShowBox(QWidget* parent, const QString& text, const std::string& title, MsgIcon icon, MsgButtons buttons) {
    QMessageBox box(parent);
    box.setText(text);
    box.setWindowTitle(FromLatin1(title));
    switch (icon) {
        case MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MsgIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        default:
            // Ok and a box closed without a button both land here. With OkCancel, a close where no
            // button was clicked counts as Cancel; otherwise the answer is Ok.
            return buttons == MsgButtons::OkCancel ? (box.clickedButton() ? MsgResult::Ok : MsgResult::Cancel)
                                                   : MsgResult::Ok;
    }
}
}  // namespace

MsgResult ShowMessage(QWidget* parent, const std::string& text, const std::string& title, MsgIcon icon,
                      MsgButtons buttons) {
    // An installed handler takes the message instead of any box and receives the raw Latin-1 text,
    // not the decoded QString.
    if (Handler()) return Handler()(ShownMessage{text, title, icon, buttons});
    return ShowBox(parent, FromLatin1(text), title, icon, buttons);
}

QString FileErrorText(const FileError& e) {
    // Without a file name, the whole text is the system's words in the locale's encoding. With
    // one, only the name in the middle goes through QFile::decodeName.
    if (!e.namesFile()) return QString::fromLocal8Bit(e.what());
    return QString::fromLocal8Bit(e.before()) + QFile::decodeName(e.file().string().c_str()) +
           QString::fromLocal8Bit(e.after());
}

void ShowFileError(QWidget* parent, const FileError& e, const std::string& title) {
    // Tests see the message as the command line prints it.
    if (Handler()) {
        // The handler gets e.what(), not FileErrorText, so a test compares the same text the
        // command line prints.
        Handler()(ShownMessage{e.what(), title, MsgIcon::Critical, MsgButtons::Ok});
        return;
    }
    ShowBox(parent, FileErrorText(e), title, MsgIcon::Critical, MsgButtons::Ok);
}

}  // namespace gavlin
