// A desktop portal that knows one setting, org.freedesktop.appearance
// color-scheme, for the colour scheme tests: started on a private session bus
// with the value to report; a line "N" on standard input changes it and
// announces the change as the real portal does. Prints "ready" once it
// answers on the bus.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <string>

class Settings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit Settings(unsigned value) : value_(value) {}

    void change(unsigned value) {
        value_ = value;
        emit SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(QVariant::fromValue(value_)));
    }

public slots:
    QDBusVariant ReadOne(const QString& ns, const QString& key) {
        if (!known(ns, key)) return QDBusVariant();
        return QDBusVariant(QVariant::fromValue(value_));
    }
    // The older call wraps the value twice.
    QDBusVariant Read(const QString& ns, const QString& key) {
        if (!known(ns, key)) return QDBusVariant();
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value_))));
    }

signals:
    void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    bool known(const QString& ns, const QString& key) const {
        return ns == "org.freedesktop.appearance" && key == "color-scheme";
    }
    unsigned value_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: fake_portal VALUE\n";
        return 2;
    }
    Settings settings(static_cast<unsigned>(std::stoul(argv[1])));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/portal/desktop", &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::cerr << "fake_portal: " << bus.lastError().message().toStdString() << '\n';
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            QCoreApplication::quit();
            return;
        }
        settings.change(static_cast<unsigned>(std::stoul(line)));
        std::cout << "changed" << std::endl;
    });
    std::cout << "ready" << std::endl;
    return app.exec();
}

#include "fake_portal.moc"
