#include "host/linux/launcher_badge.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace vl::host {

bool publishLauncherCount(int count) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(kLauncherEntryPath, kLauncherEntryInterface, "Update");
    const int shown = count > 0 ? count : 0;
    signal << QString::fromLatin1(kLauncherAppUri)
           << QVariantMap{{"count", QVariant::fromValue<qint64>(shown)}, {"count-visible", shown > 0}};
    return bus.send(signal);
}

} // namespace vl::host
