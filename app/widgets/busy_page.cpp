/*
 * Builds a page that centres one ProgressRing and hands bindStyle a callback that colours it from
 * the theme. Layout and ring are children of the page, so deleting the page frees both.
 */
#include "app/widgets/busy_page.h"

#include "app/theme/bind_style.h"
#include "app/widgets/progress_ring.h"
#include "kit/theme/theme_data.h"

#include <QVBoxLayout>

namespace vl {

QWidget* makeBusyPage(const QString& objectName, int diameter, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    auto* ring = new ProgressRing(diameter, 3, page);
    bindStyle(ring,
              [ring](const kit::theme::ThemeData& theme) { ring->setColor(QColor::fromRgba(theme.colors.primary)); });
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return page;
}

} // namespace vl
