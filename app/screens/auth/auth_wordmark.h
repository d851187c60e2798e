#pragma once

#include <QWidget>

class QLabel;

namespace vl {

// The product's mark (tinted with the primary ink) and word, in one row as narrow as its content.
class AuthWordmark : public QWidget {
    Q_OBJECT
public:
    explicit AuthWordmark(QWidget* parent = nullptr);

    // The product word; the same in every language.
    static QString productWord() { return QStringLiteral("Velmora"); }

private:
    QLabel* mark_;
    QLabel* word_;
};

// The image's shape filled with one colour (alpha kept).
QImage tintedImage(const QImage& image, const QColor& color);

} // namespace vl
