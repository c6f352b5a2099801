#pragma once
// The small interfaces through which operations report, so that they run the
// same in a window and on the command line.
#include <string>

#include "platform/FileError.h"

namespace gavlin {

// A status label and a percentage bar (0 to 100).
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void setStatus(const std::string& text) = 0;
    virtual void setPercent(int percent) = 0;
};

// A status box that takes one line at a time.
class StatusLog {
public:
    virtual ~StatusLog() = default;
    virtual void addLine(const std::string& line) = 0;
};

enum class MsgIcon { None, Information, Exclamation, Critical, Question };
enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgResult { Ok, Cancel, Yes, No };

// The application's title, shown by a box without a title of its own.
inline const char* const kAppTitle = "Gavlin";

// A modal message box: text, title, icon, buttons; returns the button chosen.
class Messenger {
public:
    virtual ~Messenger() = default;
    virtual MsgResult show(const std::string& text, const std::string& title = kAppTitle, MsgIcon icon = MsgIcon::None,
                           MsgButtons buttons = MsgButtons::Ok) = 0;
    // A file error, as a box with a stop icon (a line on standard error on the
    // command line). A window shows the file's name as the file system spells it.
    virtual void showFileError(const FileError& e, const std::string& title = "File Error") {
        show(e.what(), title, MsgIcon::Critical, MsgButtons::Ok);
    }
};

// The one way an operation's file errors reach the operator: runs op and
// shows a FileError it throws through messenger, returning false. Anything
// else it throws is a fault in the program and passes on untouched.
template <class Op>
bool ReportFileErrors(Messenger& messenger, Op&& op, const std::string& title = "File Error") {
    try {
        op();
        return true;
    } catch (const FileError& e) {
        messenger.showFileError(e, title);
        return false;
    }
}

}  // namespace gavlin
