/*
 * Turns the desktop's dark or light preference into one cached flag and a signal for its changes.
 * One implementation is compiled per platform, and the factory hands it out as the base type. On
 * Windows the flag is read from the registry during construction and read again on theme events.
 * Elsewhere it starts as light and is filled in later, by a D-Bus reply or by a change signal, so
 * callers must listen for the change as well as read the flag.
 */
#include "app/theme/system_appearance.h"

#include <QDBusVariant>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace vl {

bool portalColorSchemeIsDark(const QVariant& value) {
    QVariant v = value;
    // Read() answers a variant inside a variant on older portals.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = qvariant_cast<QDBusVariant>(v).variant();
    // A value that cannot be read as a number counts as not dark, the same as 0 or 2.
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    return ok && scheme == 1;
}

#ifndef Q_OS_WIN
namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceNamespace = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";

class PortalAppearance final : public SystemAppearance {
    Q_OBJECT
public:
    PortalAppearance() {
        // Without a session bus nothing is subscribed or asked, and the flag stays light.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        // Subscribing comes before the read, so a change made while the read is pending is not
        // missed. The string-based connect needs the slot's argument types to match the D-Bus
        // signature.
        bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath), QLatin1String(kSettingsInterface),
                    QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                           QLatin1String(kSettingsInterface), QStringLiteral("Read"));
        call << QLatin1String(kAppearanceNamespace) << QLatin1String(kColorSchemeKey);
        // The call is asynchronous, so construction does not block on the portal; after 2000 ms
        // without an answer it finishes with an error. As a child of this object, the watcher
        // cannot outlive it.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusVariant> reply = *w;
            // Deleted later, because the watcher is still emitting its signal here.
            w->deleteLater();
            if (reply.isError()) {
                qInfo("[theme] read color-scheme failure: %s", qPrintable(reply.error().message()));
                return;
            }
            update(portalColorSchemeIsDark(reply.value().variant()));
        });
    }

    bool isDark() const override { return dark_; }

private slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
        // The signal reports changes to other settings too, so both names must match.
        if (ns == QLatin1String(kAppearanceNamespace) && key == QLatin1String(kColorSchemeKey))
            update(portalColorSchemeIsDark(value.variant()));
    }

private:
    void update(bool dark) {
        // Both the first reply and later signals end here; listeners hear only real flips.
        if (dark == dark_)
            return;
        dark_ = dark;
        emit darkChanged(dark);
    }

    bool dark_ = false;
};

} // namespace

std::unique_ptr<SystemAppearance> createSystemAppearance() { return std::make_unique<PortalAppearance>(); }

#else
namespace {

class RegistryAppearance final : public SystemAppearance {
public:
    RegistryAppearance() {
        dark_ = readDark();
        if (QCoreApplication::instance())
            QCoreApplication::instance()->installEventFilter(this);
    }
    bool isDark() const override { return dark_; }

protected:
    // Windows broadcasts a setting change that Qt turns into a theme or palette change.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object sees the events of every object in the main thread,
        // hence the check on the receiver before the registry is read.
        if (watched == QCoreApplication::instance() &&
            (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)) {
            const bool dark = readDark();
            if (dark != dark_) {
                dark_ = dark;
                emit darkChanged(dark);
            }
        }
        // The event is only observed; returning true would keep it from the application.
        return false;
    }

private:
    static bool readDark() {
        QSettings personalize(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
            QSettings::NativeFormat);
        // The stored value is about light, so 0 means dark; a missing value defaults to 1 and
        // reads as light.
        return personalize.value(QStringLiteral("AppsUseLightTheme"), 1).toInt() == 0;
    }

    bool dark_ = false;
};

} // namespace

std::unique_ptr<SystemAppearance> createSystemAppearance() { return std::make_unique<RegistryAppearance>(); }
#endif

} // namespace vl

#ifndef Q_OS_WIN
#include "system_appearance.moc"
#endif
