#include "kit/ui/bottom_sheet.h"

#include <QVBoxLayout>

namespace vl::kit::ui {

BottomSheet::BottomSheet(QWidget* context, QWidget* content) : ModalOverlay(context), m_handle(new QFrame) {
    panel()->setObjectName(QStringLiteral("bottomSheet"));
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    m_handle->setObjectName(QStringLiteral("sheetHandle"));
    m_handle->setFixedSize(36, 4);
    m_handle->setAutoFillBackground(true);
    m_handle->setBackgroundRole(QPalette::Mid);
    layout->addWidget(m_handle, 0, Qt::AlignHCenter);
    if (content) {
        setContent(content);
    }
}

void BottomSheet::setContent(QWidget* content) {
    if (m_content) {
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        static_cast<QVBoxLayout*>(panel()->layout())->addWidget(content, 1);
    }
    layoutPanel();
}

void BottomSheet::setHandleVisible(bool visible) {
    m_handle->setVisible(visible);
}

QRect BottomSheet::panelGeometry() const {
    const int w = std::min(width(), m_maxWidth);
    int h = 0;
    if (m_fraction) {
        h = std::max(int(height() * *m_fraction), m_minHeight);
    } else {
        const int wanted = panel()->heightForWidth(w) > 0 ? panel()->heightForWidth(w) : panel()->sizeHint().height();
        h = std::max(std::min(wanted, int(height() * m_maxFraction)), m_minHeight);
    }
    h = std::min(h, height());
    return QRect((width() - w) / 2, height() - h, w, h);
}

} // namespace vl::kit::ui
