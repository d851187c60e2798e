/*
 * Fills a widget with a centred title and, when a detail is given, a second label under it; both
 * strings are also kept for the accessors in the header.
 */
#include "app/widgets/placeholder_screen.h"

#include "kit/ui/plain_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vl::placeholders {

PlaceholderScreen::PlaceholderScreen(const QString& name, const QString& detail, QWidget* parent)
    : QWidget(parent), name_(name), detail_(detail) {
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    // Equal stretches here and below the last label keep the text vertically centred at whatever
    // height.
    layout->addStretch();
    QLabel* title = kit::ui::makePlainLabel(name, this);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    if (!detail.isEmpty()) {
        // Path parameters come from the location: plain text only.
        QLabel* info = kit::ui::makePlainLabel(detail, this);
        info->setObjectName(QStringLiteral("placeholderDetail"));
        info->setAlignment(Qt::AlignCenter);
        layout->addWidget(info);
    }
    layout->addStretch();
}

} // namespace vl::placeholders
