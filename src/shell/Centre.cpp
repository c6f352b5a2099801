#include "shell/Centre.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace gavlin {

QRect PlaceFrame(QSize frame, QSize smallestFrame, const QRect& available) {
    const QSize size = frame.boundedTo(available.size()).expandedTo(smallestFrame);
    const int x = available.x() + (available.width() - size.width()) / 2;
    const int y = available.y() + (available.height() - size.height()) / 2;
    return {QPoint(std::max(x, available.x()), std::max(y, available.y())), size};
}

namespace {

// Wants the whole of its fields, but makes do with a few lines of them.
class FieldsScrollArea : public QScrollArea {
public:
    FieldsScrollArea() {
        setObjectName(QStringLiteral("scrollFields"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override {
        const QWidget* fields = widget();
        if (!fields) return QScrollArea::sizeHint();
        const QMargins m = contentsMargins() + viewportMargins();
        return fields->sizeHint().expandedTo(fields->minimumSizeHint()).grownBy(m);
    }

    QSize minimumSizeHint() const override {
        const QWidget* fields = widget();
        const int line = fontMetrics().height();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const QSize few(12 * line, 4 * line);
        return (fields ? fields->minimumSizeHint().boundedTo(few) : few) + QSize(bar, bar);
    }
};

}  // namespace

QScrollArea* FieldsArea(QWidget* fields) {
    auto* area = new FieldsScrollArea;
    area->setWidget(fields);
    return area;
}

QScrollArea* FieldsArea(QLayout* fields) {
    auto* page = new QWidget;
    page->setLayout(fields);
    fields->setContentsMargins(0, 0, 0, 0);
    return FieldsArea(page);
}

namespace {

QSize Grow(const QMargins& m) {
    return {m.left() + m.right(), m.top() + m.bottom()};
}

// Before it is shown a window has no frame yet; a title bar as the style draws
// one and a thin border stand in for the window manager's.
QMargins FrameMargins(const QWidget* window) {
    if (window->windowFlags() & Qt::FramelessWindowHint) return {};
    if (window->isVisible() && window->frameGeometry() != window->geometry()) {
        const QRect f = window->frameGeometry(), g = window->geometry();
        return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
    }
    const int border = 4;
    const int title = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window),
                               window->fontMetrics().height() + 8);
    return {border, title + border, border, border};
}

QSize Smallest(const QWidget* window) {
    return window->minimumSizeHint().expandedTo(window->minimumSize());
}

// Moves the window's contents into a scroll area that fills the window; false
// when they already are in one. The controls keep their order for the Tab
// key: they stay in the same window.
bool LetContentsScroll(QWidget* window) {
    if (window->findChild<QScrollArea*>(QStringLiteral("scrollContents"), Qt::FindDirectChildrenOnly)) return false;
    auto* area = new QScrollArea(window);
    area->setObjectName(QStringLiteral("scrollContents"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setFocusPolicy(Qt::NoFocus);
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        QWidget* central = main->takeCentralWidget();
        if (!central) {
            delete area;
            return false;
        }
        area->setWidget(central);
        main->setCentralWidget(area);
    } else {
        QLayout* layout = window->layout();
        if (!layout) {
            delete area;
            return false;
        }
        auto* contents = new QWidget;
        area->setWidget(contents);
        contents->setLayout(layout);  // takes the layout and its controls from the window
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(area);
    }
    // A fixed size would keep the window from shrinking. Room for the scroll
    // bars, so that one bar does not bring the other.
    window->setMinimumSize(0, 0);
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
    const QSize maximum = window->maximumSize();
    window->setMaximumSize(std::min(maximum.width() + bar, QWIDGETSIZE_MAX),
                           std::min(maximum.height() + bar, QWIDGETSIZE_MAX));
    window->resize(window->size() + QSize(bar, bar));
    return true;
}

void Place(QWidget* window, const QMargins& frame) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize grow = Grow(frame);
    QSize smallest = Smallest(window) + grow;
    if (smallest.width() > available.width() || smallest.height() > available.height()) {
        LetContentsScroll(window);
        smallest = Smallest(window) + grow;
    }
    const QRect placed = PlaceFrame(window->size() + grow, smallest, available);
    window->resize(placed.size() - grow);
    window->move(placed.topLeft());
}

// Checks the frame once the window system has told its size, then goes.
class FrameCheck : public QObject {
public:
    explicit FrameCheck(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        const auto type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
        if (!window_->isVisible() || window_->frameGeometry() == window_->geometry()) return false;
        QWidget* window = window_;
        window->removeEventFilter(this);
        deleteLater();
        const QScreen* screen = window->screen();
        if (screen && !screen->availableGeometry().contains(window->frameGeometry()))
            Place(window, FrameMargins(window));
        return false;
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

void CentreOnScreen(QWidget* window) {
    if (window->testAttribute(Qt::WA_Resized))
        window->resize(window->size().expandedTo(window->sizeHint()));
    else
        // Not adjustSize(), which stops at two thirds of the screen: the placing below shrinks it to the screen.
        window->resize(window->sizeHint().expandedTo(Smallest(window)));
    Place(window, FrameMargins(window));
    if (!window->isVisible()) new FrameCheck(window);
}

}  // namespace gavlin
