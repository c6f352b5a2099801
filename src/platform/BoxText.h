#pragma once
// Filling a text box from a record. Qt leaves the caret at the end of text set
// by the program, which scrolls a field with trailing blanks (every stored
// field has them) out of view, so the box looks empty or cut off; the caret
// goes to the start instead, as when the operator opens a form.
#include <QComboBox>
#include <QLineEdit>
#include <QString>

namespace gavlin {

inline void FillBox(QLineEdit* box, const QString& text) {
    box->setText(text);
    box->setCursorPosition(0);
}

inline void FillBox(QComboBox* box, const QString& text) {
    box->setEditText(text);
    if (QLineEdit* edit = box->lineEdit()) edit->setCursorPosition(0);
}

}  // namespace gavlin
