/*
 * Chooses light or dark for every window and applies it application-wide. The site's colour-scheme
 * setting in gavlin.ini decides; otherwise the freedesktop portal's color-scheme value, read over
 * the session D-Bus, decides. The first ApplyColourScheme call saves the style and palette in
 * effect, and each later switch to Light restores them; Dark forces Fusion with a fixed palette.
 * FollowColourScheme sets the shared follow flag and, when the setting is neither light nor dark,
 * connects a watcher so that the portal's SettingChanged signals re-apply the scheme.
 */
#include "shell/ColourScheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <string>

#include "store/Settings.h"
#include "store/Text.h"

namespace gavlin {

namespace {

const char* const kPortalService = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
const char* const kPortalSettings = "org.freedesktop.portal.Settings";
const char* const kAppearance = "org.freedesktop.appearance";
const char* const kColorScheme = "color-scheme";
// The site's own choice in gavlin.ini.
const char* const kWindowSection = "window";
const char* const kColourSchemeKey = "colour-scheme";

// The portal wraps the value in one variant (ReadOne) or two (the older Read).
std::optional<unsigned> Unwrap(QVariant v) {
    // Peels up to three QDBusVariant layers, more than the two the portal uses; a value toUInt
    // cannot read gives nullopt.
    for (int depth = 0; depth < 3 && v.canConvert<QDBusVariant>(); ++depth) v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned value = v.toUInt(&ok);
    return ok ? std::optional<unsigned>(value) : std::nullopt;
}

// Blocks for at most timeoutMs; no session bus, an error reply or a reply with no arguments each
// gives nullopt.
std::optional<unsigned> Call(const char* method, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, method);
    call << QString::fromLatin1(kAppearance) << QString::fromLatin1(kColorScheme);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return Unwrap(reply.arguments().first());
}

// taken guards the capture so that a later call never overwrites the original style and palette
// with dark ones; applied is the last scheme set.
struct Saved {
    bool taken = false;
    QString style;
    QPalette palette;
    ColourScheme applied = ColourScheme::Light;
};

// Whether the windows follow the desktop: the site's setting is system.
bool& FollowDesktop() {
    static bool follow = false;
    return follow;
}

Saved& Before() {
    static Saved saved;
    return saved;
}

// Watches the portal's SettingChanged signal for the colour scheme.
class PortalWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    // Ignored while the site fixes light or dark, and for any other key; passing "system" lets the
    // portal value decide.
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
        if (!FollowDesktop() || ns != QLatin1String(kAppearance) || key != QLatin1String(kColorScheme)) return;
        ApplyColourScheme(ChooseColourScheme("system", Unwrap(QVariant::fromValue(value))));
    }
};

}  // namespace

// When ReadOne gives nothing, Read is asked with the same timeout, so the wait can reach twice
// timeoutMs.
std::optional<unsigned> ReadPortalColourScheme(int timeoutMs) {
    if (auto value = Call("ReadOne", timeoutMs)) return value;
    return Call("Read", timeoutMs);
}

// Example: "system" with portal 1 gives Dark, and with portal 0 or nullopt gives Light; "light"
// gives Light even with portal 1.
ColourScheme ChooseColourScheme(std::string_view setting, std::optional<unsigned> portal) {
    const std::string word = LowerAscii(Trim(setting));
    if (word == "dark") return ColourScheme::Dark;
    if (word == "light") return ColourScheme::Light;
    return portal == 1u ? ColourScheme::Dark : ColourScheme::Light;
}

QPalette DarkPalette() {
    const QColor window(0x2d, 0x2d, 0x30), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xe8);
    const QColor button(0x3a, 0x3a, 0x3e), highlight(0x3d, 0x8e, 0xd6), disabled(0x80, 0x80, 0x80);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(0x45, 0x45, 0x4a));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
    p.setColor(QPalette::Light, QColor(0x55, 0x55, 0x5a));
    p.setColor(QPalette::Midlight, QColor(0x48, 0x48, 0x4c));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1c));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x55));
    return p;
}

void ApplyColourScheme(ColourScheme scheme) {
    Saved& before = Before();
    // Captured once, before any change, so that Light can return to the platform's own style and
    // palette.
    if (!before.taken) {
        before.taken = true;
        before.style = QApplication::style()->name();
        before.palette = QApplication::palette();
    }
    if (scheme == ColourScheme::Dark) {
        // Fusion draws every control from the palette; platform styles may not.
        if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(DarkPalette());
    } else {
        // The saved style is recreated by name only when another style is in place.
        if (QApplication::style()->name() != before.style) QApplication::setStyle(QStyleFactory::create(before.style));
        QApplication::setPalette(before.palette);
    }
    before.applied = scheme;
}

ColourScheme AppliedColourScheme() {
    return Before().applied;
}

void FollowColourScheme(const std::filesystem::path& dir) {
    std::string setting;
    try {
        setting = Settings::Load(dir).value(kWindowSection, kColourSchemeKey);
    } catch (const std::exception&) {
        // An unreadable gavlin.ini is reported where it matters; the windows follow the desktop.
    }
    // The portal is read even when the setting fixes the scheme; ChooseColourScheme then ignores
    // its answer.
    ApplyColourScheme(ChooseColourScheme(setting, ReadPortalColourScheme()));
    const std::string word = LowerAscii(Trim(setting));
    // Any other setting, including empty or unreadable, means following the desktop.
    FollowDesktop() = word != "light" && word != "dark";
    if (!FollowDesktop()) return;
    // One watcher owned by the application; the QPointer makes a new one if it has been deleted.
    static QPointer<PortalWatch> watch;
    if (!watch) watch = new PortalWatch(qApp);
    // Any sender: the portal may start after the windows, under a name of its own. Made again at
    // each call, as a watch made before the bus delivered anything was seen to miss the signal.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Disconnecting first means repeated calls renew the connection rather than add another.
    bus.disconnect(QString(), kPortalPath, kPortalSettings, "SettingChanged", watch,
                   SLOT(settingChanged(QString, QString, QDBusVariant)));
    bus.connect(QString(), kPortalPath, kPortalSettings, "SettingChanged", watch,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

}  // namespace gavlin

#include "ColourScheme.moc"
