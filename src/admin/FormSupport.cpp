/*
 * Helpers for the administration windows. They add captioned boxes to grids, move record fields
 * between ISO-8859-1 bytes and Qt text, switch multi-line fields between CR LF and line feeds, and
 * read or fill list widgets.
 */
#include "admin/FormSupport.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "platform/Latin1.h"
#include "platform/QtMessenger.h"
#include "shell/Centre.h"

namespace gavlin::admin {

void CentreOnDisplay(QWidget* window) {
    CentreOnScreen(window);
}

QLabel* AddCaption(QGridLayout* grid, int row, int column, const char* label, QWidget* box) {
    auto* caption = new QLabel(QString::fromLatin1(label));
    // The buddy ties the caption to its box.
    caption->setBuddy(box);
    grid->addWidget(caption, row, column);
    grid->addWidget(box, row, column + 1);
    return caption;
}

namespace {
// The first empty row of the column: after three boxes in column 0 it returns 3, so each new box
// goes below the last.
int NextRow(QGridLayout* grid, int column) {
    int row = 0;
    while (grid->itemAtPosition(row, column)) ++row;
    return row;
}
}  // namespace

QLineEdit* AddLineBox(QGridLayout* grid, int column, const char* label, const char* name) {
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    // About 16 average characters wide; combo boxes get 10.
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 16);
    AddCaption(grid, NextRow(grid, column), column, label, box);
    return box;
}

QComboBox* AddComboBox(QGridLayout* grid, int column, const char* label, const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // Typed text is what gets stored; the box must not add it to its list.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Nor complete it: what the operator types is exactly what the flag rules see.
    box->setCompleter(nullptr);
    box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 10);
    AddCaption(grid, NextRow(grid, column), column, label, box);
    return box;
}

QString Shown(std::string_view field) {
    return FromLatin1(field);
}

std::string Typed(const QLineEdit* box) {
    return ToLatin1(box->text());
}

std::string Typed(const QComboBox* box) {
    return ToLatin1(box->currentText());
}

QString ShownMultiLine(std::string_view field) {
    QString text = FromLatin1(field);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    return text;
}

std::string TypedMultiLine(const QString& text) {
    QString crlf = text;
    // Every break is first made a line feed, so CR LF already in the text is not doubled: "a\r\nb"
    // and "a\rb" both end up as "a\r\nb".
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QChar('\r'), QChar('\n'));
    crlf.replace(QChar('\n'), QStringLiteral("\r\n"));
    return ToLatin1(crlf);
}

QString MultiLineText(const QPlainTextEdit* box) {
    // toPlainText() would turn no-break spaces into blanks.
    QString text = box->document()->toRawText();
    // The raw text keeps the paragraph and line separators; both become line feeds.
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    return text;
}

int SelectedRow(const QListWidget* list) {
    const auto selected = list->selectedItems();
    // The row of the first selected item.
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

void FillList(QListWidget* list, const QStringList& entries) {
    // Drawing is off while the list is refilled, so it does not repaint item by item.
    list->setUpdatesEnabled(false);
    list->clear();
    list->addItems(entries);
    list->setUpdatesEnabled(true);
}

}  // namespace gavlin::admin
