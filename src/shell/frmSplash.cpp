#include "shell/frmSplash.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/Centre.h"
#include "shell/Pictures.h"

namespace gavlin {

frmSplash::frmSplash(std::function<void()> showMain, int timerMs, int waitMs)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), showMain_(std::move(showMain)), waitMs_(waitMs) {
    setObjectName("frmSplash");
    auto* picture = new QLabel(this);
    picture->setObjectName("imgLogo");
    picture->setPixmap(Picture("logo", QSize(128, 128)));

    auto* name = new QLabel("Gavlin", this);
    name->setObjectName("lblProductName");
    QFont big = name->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    name->setFont(big);
    auto* line = new QLabel("World Wide Web Auction System", this);
    line->setObjectName("lblTitle");
    auto* version = new QLabel("Gavlin Version 1.0 32 bit for Windows 95/98/NT", this);
    version->setObjectName("lblVersion");

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(name);
    texts->addWidget(line);
    texts->addSpacing(12);
    texts->addWidget(version);
    texts->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    layout->addWidget(picture);
    layout->addLayout(texts);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#frmSplash { border: 2px solid #1f3b5c; background: #f4f7fb; }");

    timer1 = new QTimer(this);
    timer1->setObjectName("timer1");
    timer1->setInterval(timerMs);
    timer1->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire a little early
    connect(timer1, &QTimer::timeout, this, &frmSplash::timer1_Timer);
    CentreOnScreen(this);
}

void frmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fired_ && !timer1->isActive()) timer1->start();
}

// Runs once: the splash stays up, painted and responsive, for the wait, then
// the main window takes its place. A single-shot timer owned by the splash does
// the waiting, so nothing runs after the splash is gone.
void frmSplash::timer1_Timer() {
    if (fired_) return;
    fired_ = true;
    timer1->stop();
    QTimer::singleShot(waitMs_, Qt::PreciseTimer, this, [this] {
        if (showMain_) showMain_();
        close();
    });
}

}  // namespace gavlin
