/*
 * Paints the background of the signed-out screens and supplies a small builder that fills a page
 * from top to bottom. Each builder call creates or takes a control, appends it to the page's
 * column with an optional gap, and returns controls for the caller to set up. The page owns the
 * column and the controls, so the builder itself can be dropped afterwards. The closing stretch
 * has to come last.
 */
#include "app/screens/auth/auth_step_page.h"

#include "app/screens/auth/auth_colors.h"
#include "app/screens/auth/auth_page_badge.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/widgets/busy_button.h"
#include "kit/ui/plain_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

// The colour is looked up on each paint, so after a theme change an update() is enough.
void AuthScreen::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), authBgOf(this));
}

AuthStepPage::AuthStepPage(QWidget* page, const QMargins& margins) : page_(page), column_(new QVBoxLayout(page)) {
    column_->setContentsMargins(margins);
    column_->setSpacing(0);
}

void AuthStepPage::addWidget(QWidget* widget, int gap, Qt::Alignment alignment) {
    // A control created elsewhere moves to the page, which then owns it.
    if (widget->parentWidget() != page_)
        widget->setParent(page_);
    column_->addWidget(widget, 0, alignment);
    // The column has no spacing of its own, so the distance to the next control is exactly `gap`;
    // 0 adds no item.
    if (gap)
        column_->addSpacing(gap);
}

void AuthStepPage::addLayout(QLayout* layout, int gap) {
    column_->addLayout(layout);
    if (gap)
        column_->addSpacing(gap);
}

QLabel* AuthStepPage::text(int gap) {
    QLabel* label = kit::ui::makePlainLabel({}, page_);
    label->setWordWrap(true);
    return add(label, gap);
}

// The label comes back empty for the caller to fill; its stretch of 1 gives it the width the badge
// leaves.
QLabel* AuthStepPage::heading(char32_t badge, int gap) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new AuthPageBadge(badge, page_));
    QLabel* label = kit::ui::makePlainLabel({}, page_);
    row->addWidget(label, 1);
    addLayout(row, gap);
    return label;
}

AuthTextField* AuthStepPage::field(AuthTextFieldOptions options, const QString& name, int gap) {
    auto* field = new AuthTextField(std::move(options), page_);
    field->setObjectName(name);
    return add(field, gap);
}

BusyButton* AuthStepPage::submit(const QString& name, int gap) { return add(makeAuthSubmitButton(page_, name), gap); }

QPushButton* AuthStepPage::button(const QString& name, Qt::Alignment alignment, int gap) {
    auto* button = new QPushButton(page_);
    button->setObjectName(name);
    return add(button, gap, alignment);
}

// Takes up the spare height so that the controls stay at the top. Anything added later would land
// below the stretch.
void AuthStepPage::finish() { column_->addStretch(1); }

AuthTextFieldOptions oneTimeCodeOptions() {
    AuthTextFieldOptions options;
    // Number also makes the field drop every character other than 0 to 9.
    options.keyboard = AuthKeyboard::Number;
    options.maxLength = 6;
    options.autofillHints = {QStringLiteral("oneTimeCode")};
    options.inputAction = AuthInputAction::Done;
    return options;
}

} // namespace vl
