#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace vl {

namespace kit {
class ProviderContainer;
} // namespace kit

class AuthImageFetch;

// The member's picture for the messenger screens: the image when it arrives, else the name's first letter.
// Kept behind these two entry points so the app-wide avatar view can take their place.
QWidget* makeDmAvatar(kit::ProviderContainer& container, const QString& name, const std::optional<QString>& image,
                      int size, QWidget* parent);
// Paints the same avatar into a delegate's cell; `image` may be null.
void paintDmAvatar(QPainter& painter, const QRect& box, const QString& name, const QImage* image);
QString dmAvatarInitial(const QString& name);

// Decoded avatar images for painted lists, by address; `changed` runs when one arrives.
class DmAvatarImages {
public:
    DmAvatarImages(kit::ProviderContainer& container, std::function<void()> changed);
    ~DmAvatarImages();
    // The image when decoded; starts its fetch otherwise.
    const QImage* imageFor(const std::optional<QString>& address);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vl
