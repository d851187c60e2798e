#pragma once

#include "app/chat/chat_stickers.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

namespace vl {

// The sticker's picture at `size` pixels: its asset when the assets folder has it, else the bundled drawing.
// Null for an id the catalogue does not know. Cached per id and size.
QImage stickerPicture(const QString& id, int size);
// Draws the picture on a worker thread so that its first paint finds it ready; a paint that comes first draws it
// itself. Nothing for an unknown id or one already drawn or on its way.
void prepareStickerPicture(const QString& id, int size);
// Whether the picture is drawn and kept.
bool stickerPictureReady(const QString& id, int size);
// The picture drawn afresh, uncached; any thread.
QImage drawStickerPicture(const QString& id, int size);

// Paints a sticker into `rect` (smooth scaling); an unknown id paints the fallback text centred in a small
// style. For painted delegates.
void paintSticker(QPainter& painter, const QRect& rect, const QString& id, const QString& fallback);

// One sticker: the picture at 120 x 120 with its label as accessible name, or a 120 x 60 box with the
// fallback text for an id the catalogue does not know.
class StickerImage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 120;

    StickerImage(QString id, QString fallback, QWidget* parent = nullptr);
    bool known() const { return findChatSticker(id_) != nullptr; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString id_;
    QString fallback_;
};

} // namespace vl
