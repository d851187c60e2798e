#include "kit/ui/async_value_view.h"

#include "kit/ui/plain_label.h"

#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vl::kit::ui {

AsyncValueView::AsyncValueView(QWidget* dataWidget, QWidget* parent)
    : QWidget(parent), m_data(dataWidget ? dataWidget : new QWidget), m_loading(new QWidget), m_error(new QWidget),
      m_errorText(makePlainLabel({}, m_error)), m_retry(new QPushButton(tr("Retry"), m_error)),
      m_stack(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("asyncValueView"));
    m_loading->setObjectName(QStringLiteral("asyncLoading"));
    auto* spinner = new QProgressBar(m_loading);
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(160);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->setContentsMargins(24, 24, 24, 24);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    m_error->setObjectName(QStringLiteral("asyncError"));
    m_errorText->setObjectName(QStringLiteral("asyncErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_retry->setObjectName(QStringLiteral("asyncRetryButton"));
    m_retry->setProperty("variant", "text");
    auto* errorLayout = new QVBoxLayout(m_error);
    errorLayout->addStretch();
    errorLayout->addWidget(m_errorText);
    errorLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    connect(m_retry, &QPushButton::clicked, this, &AsyncValueView::retryRequested);

    m_stack->addWidget(m_loading);
    m_stack->addWidget(m_error);
    m_stack->addWidget(m_data);
    m_stack->setCurrentWidget(m_loading);
}

void AsyncValueView::setRetryText(const QString& text) {
    m_retry->setText(text);
}

void AsyncValueView::showLoading() {
    m_face = Face::Loading;
    m_stack->setCurrentWidget(m_loading);
}

void AsyncValueView::showError(const QString& text) {
    m_face = Face::Error;
    m_errorText->setText(m_fixedError.isEmpty() ? text : m_fixedError);
    m_stack->setCurrentWidget(m_error);
}

void AsyncValueView::showData() {
    m_face = Face::Data;
    m_stack->setCurrentWidget(m_data);
}

} // namespace vl::kit::ui
