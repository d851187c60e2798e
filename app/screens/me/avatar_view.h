#pragma once

#include "app/images/image_decoder.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QNetworkReply;

namespace vl {

// A round avatar: the picture at an address, covering the circle, or the initial when there is none,
// while it loads and when it fails. A new address keeps the previous picture until its own arrives; the
// picture is decoded off the window's thread at the circle's size.
// Properties for tests: "initial", "showingImage".
class AvatarView : public QWidget {
    Q_OBJECT
public:
    explicit AvatarView(int diameter, QWidget* parent = nullptr);
    ~AvatarView() override;

    void setInitial(const QString& initial);
    // An empty or absent address shows the initial.
    void setImageUrl(const std::optional<QString>& url);
    void setColors(const QColor& background, const QColor& ink, int fontPixelSize, int fontWeight);
    void setRing(const QColor& ring, int width);
    bool showingImage() const;
    QString initial() const { return initial_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fetch(const QString& url);
    void settle(ScaledPicture* picture);
    void clear();
    QSize box() const;

    int diameter_;
    QString initial_;
    QString url_;
    // Both decoded for the circle and held within the pictures' budget: the one drawn, and the last answer's
    // bytes until they are decoded (then drawn in its place).
    std::unique_ptr<ScaledPicture> shown_;
    std::unique_ptr<ScaledPicture> incoming_;
    QColor background_;
    QColor ink_;
    QColor ring_;
    int ringWidth_ = 0;
    int fontPixelSize_ = 16;
    int fontWeight_ = 700;
    QPointer<QNetworkReply> reply_;
};

} // namespace vl
