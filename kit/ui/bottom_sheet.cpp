#include "kit/ui/bottom_sheet.h"

#include <QVBoxLayout>

namespace vl::kit::ui {

BottomSheet::BottomSheet(QWidget* context, QWidget* content) : ModalOverlay(context), handle_(new QFrame) {
    panel()->setObjectName(QStringLiteral("bottomSheet"));
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);
    handle_->setObjectName(QStringLiteral("sheetHandle"));
    handle_->setFixedSize(36, 4);
    handle_->setAutoFillBackground(true);
    handle_->setBackgroundRole(QPalette::Mid);
    layout->addWidget(handle_, 0, Qt::AlignHCenter);
    if (content) {
        setContent(content);
    }
}

void BottomSheet::setContent(QWidget* content) {
    if (content_) {
        content_->deleteLater();
    }
    content_ = content;
    if (content) {
        static_cast<QVBoxLayout*>(panel()->layout())->addWidget(content, 1);
    }
    layoutPanel();
}

void BottomSheet::setHandleVisible(bool visible) { handle_->setVisible(visible); }

QRect BottomSheet::panelGeometry() const {
    const int w = std::min(width(), maxWidth_);
    int h = 0;
    if (fraction_) {
        h = std::max(int(height() * *fraction_), minHeight_);
    } else {
        const int wanted = panel()->heightForWidth(w) > 0 ? panel()->heightForWidth(w) : panel()->sizeHint().height();
        h = std::max(std::min(wanted, int(height() * maxFraction_)), minHeight_);
    }
    h = std::min(h, height());
    return QRect((width() - w) / 2, height() - h, w, h);
}

} // namespace vl::kit::ui
