#pragma once

#include <QObject>
#include <QVariant>

#include <memory>

namespace vl {

// Whether the operating system asks for a dark appearance, and when that changes. Tests put a fake in its
// place.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isDark() const = 0;

signals:
    void darkChanged(bool dark);
};

// The desktop's own source: the XDG desktop portal's colour scheme on Linux, the personalisation setting
// on Windows.
std::unique_ptr<SystemAppearance> createSystemAppearance();

// The portal's "color-scheme" value (1 prefers dark, 2 prefers light, 0 no preference), possibly wrapped in
// D-Bus variants; true only for a dark preference.
bool portalColorSchemeIsDark(const QVariant& value);

} // namespace vl
