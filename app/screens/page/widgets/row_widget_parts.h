#pragma once
// Small pieces the one-row and explorer widgets share.

#include "app/l10n/bind_text.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vl {

class AppLocalizations;

namespace rowparts {

// A wrapping label in the outline colour whose text follows the language.
QLabel* outlinedText(std::function<QString(const AppLocalizations&)> text, const QString& name, QWidget* parent);
// A spinner centred in a band 80 high.
QWidget* spinnerBand(QWidget* parent);
// A text button with a focus ring.
QPushButton* textButton(const QString& name, std::function<QString(const AppLocalizations&)> text, QWidget* parent);
void setOutline(QLabel* label);
// A line one pixel high in the outline-variant colour.
QWidget* divider(QWidget* parent);
// An icon of the font in the outline colour.
QLabel* outlineIcon(const QString& name, int size, QWidget* parent);

// Content that acts as one button: a click, Enter or Space activates it; Tab reaches it and the kit's
// focus ring shows it. Its children take no mouse events.
class TapArea : public QWidget {
    Q_OBJECT
public:
    TapArea(QWidget* content, const QString& objectName, QWidget* parent = nullptr);

signals:
    void activated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool pressed_ = false;
};

} // namespace rowparts
} // namespace vl
