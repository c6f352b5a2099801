/*
 * Installs one application-wide event filter that turns Return or Enter on a focused, enabled,
 * visible push button into a click and consumes the key.
 */
#include "shell/ButtonKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace gavlin {

namespace {

class ReturnPressesButton : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        // The keypad modifier is masked off so Enter on the number pad counts; any other modifier,
        // such as Ctrl, lets the key through.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        button->click();
        return true;
    }
};

}  // namespace

void InstallButtonKeys(QCoreApplication* app) {
    static const QString kName = QStringLiteral("gavlinReturnPressesButton");
    // Finding the named filter among direct children makes a second call a no-op.
    if (!app || app->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new ReturnPressesButton(app);
    filter->setObjectName(kName);
    app->installEventFilter(filter);
}

}  // namespace gavlin
