/*
 * Builds the three pages of the view in one stacked layout and switches between them. Each show
 * function sets the recorded face together with the visible page, so face() and the screen agree.
 * A click on the retry button is only passed on as retryRequested: the owner starts the work again
 * and reports back through setValue or a show function.
 */
#include "kit/ui/async_value_view.h"

#include "kit/ui/kit_texts.h"
#include "kit/ui/plain_label.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vl::kit::ui {

// The members are initialised in the order the header declares them, and error_ must stay ahead of
// errorText_ and retry_, which take it as their parent. A null data widget is replaced by an empty
// one, so the stack has a page for each face.
AsyncValueView::AsyncValueView(QWidget* dataWidget, QWidget* parent)
    : QWidget(parent),
      data_(dataWidget ? dataWidget : new QWidget),
      loading_(new QWidget),
      error_(new QWidget),
      errorText_(makePlainLabel({}, error_)),
      retry_(new QPushButton(error_)),
      stack_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("asyncValueView"));
    loading_->setObjectName(QStringLiteral("asyncLoading"));
    auto* spinner = new QProgressBar(loading_);
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->setContentsMargins(24, 24, 24, 24);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    error_->setObjectName(QStringLiteral("asyncError"));
    errorText_->setObjectName(QStringLiteral("asyncErrorText"));
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    retry_->setObjectName(QStringLiteral("asyncRetryButton"));
    retry_->setProperty("variant", "text");
    applyKitTexts(retry_, [this](const KitTexts& texts) { retry_->setText(texts.retry); });
    auto* errorLayout = new QVBoxLayout(error_);
    errorLayout->addStretch();
    errorLayout->addWidget(errorText_);
    errorLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    connect(retry_, &QPushButton::clicked, this, &AsyncValueView::retryRequested);

    stack_->addWidget(loading_);
    stack_->addWidget(error_);
    stack_->addWidget(data_);
    stack_->setCurrentWidget(loading_);
}

void AsyncValueView::setRetryText(const QString& text) { retry_->setText(text); }

void AsyncValueView::showLoading() {
    face_ = Face::Loading;
    stack_->setCurrentWidget(loading_);
}

void AsyncValueView::showError(const QString& text) {
    face_ = Face::Error;
    // The fixed text is read at this moment, so changing it while an error shows takes effect at
    // the next showError.
    errorText_->setText(fixedError_.isEmpty() ? text : fixedError_);
    stack_->setCurrentWidget(error_);
}

void AsyncValueView::showData() {
    face_ = Face::Data;
    stack_->setCurrentWidget(data_);
}

} // namespace vl::kit::ui
