/*
 * Builds the progress window as a status label above a 0 to 100 bar, centred on the screen, and
 * turns each ProgressSink call into an update of one of those two controls.
 */
#include "shell/frmGeneric.h"

#include <QVBoxLayout>

#include "platform/Latin1.h"
#include "shell/Centre.h"

namespace gavlin {

frmGeneric::frmGeneric(QWidget* parent) : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmGeneric");
    lblStatus = new QLabel(this);
    lblStatus->setObjectName("lblStatus");
    lblStatus->setMinimumWidth(360);
    panStatus = new QProgressBar(this);
    panStatus->setObjectName("panStatus");
    panStatus->setRange(0, 100);
    panStatus->setValue(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(panStatus);
    CentreOnScreen(this);
}

void frmGeneric::setStatus(const std::string& text) {
    lblStatus->setText(FromLatin1(text));
}

void frmGeneric::setPercent(int percent) {
    // Clamps to the bar's range, so -5 shows 0 and 140 shows 100, whatever the caller reports.
    panStatus->setValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

}  // namespace gavlin
