/*
 * Shows a question and a link-like button next to each other, or one above the other when the row
 * is too narrow. New texts, new fonts and a new width can each change the outcome, so each of
 * these paths ends in the same fitting step, which only flips the direction of the one layout.
 */
#include "app/screens/auth/auth_signup_prompt.h"

#include "app/screens/auth/auth_colors.h"
#include "app/theme/bind_style.h"
#include "kit/ui/plain_label.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace vl {

AuthSignupPrompt::AuthSignupPrompt(QString prompt, QString action, std::function<void()> onAction, QWidget* parent)
    : QWidget(parent) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    prompt_ = kit::ui::makePlainLabel(prompt, this);
    prompt_->setObjectName(QStringLiteral("signinSignupPromptText"));
    prompt_->setAlignment(Qt::AlignCenter);
    action_ = new QPushButton(action, this);
    action_->setObjectName(QStringLiteral("signin-signup-link"));
    action_->setFlat(true);
    action_->setCursor(Qt::PointingHandCursor);
    // The equal stretches at both ends keep the pair centred, in a row as well as in a stack.
    layout_->addStretch(1);
    layout_->addWidget(prompt_, 0, Qt::AlignCenter);
    layout_->addWidget(action_, 0, Qt::AlignCenter);
    layout_->addStretch(1);
    // The callback may be empty; a click then does nothing.
    connect(action_, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
        if (onAction)
            onAction();
    });
    bindStyle(this, [this](const kit::theme::ThemeData&) {
        QFont promptFont = font();
        promptFont.setPixelSize(13); // 13.5 rounds to the nearest pixel size; point sizes would scale with DPI
        prompt_->setFont(promptFont);
        prompt_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(authCss(authInk3Of(this))));
        QFont actionFont = promptFont;
        actionFont.setWeight(QFont::DemiBold);
        action_->setFont(actionFont);
        action_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 4px 2px; }"
                           "QPushButton:hover { text-decoration: underline; }")
                .arg(authCss(authInk1Of(this))));
        // The fonts set above change both size hints, so the fit has to be worked out again.
        arrange();
    });
}

void AuthSignupPrompt::setTexts(const QString& prompt, const QString& action) {
    prompt_->setText(prompt);
    action_->setText(action);
    arrange();
}

void AuthSignupPrompt::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void AuthSignupPrompt::arrange() {
    // The width is summed from the children and not taken from the layout, so it is the same in
    // both directions and the result cannot flip back and forth. With hints of 150 and 60 the row
    // needs 150 + 6 + 60 = 216 px: it stays a row at 216 and stacks at 215.
    const int needed = prompt_->sizeHint().width() + layout_->spacing() + action_->sizeHint().width();
    // A width of 0 says nothing about the room there will be, so it counts as fitting.
    const auto direction = needed <= width() || width() == 0 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (layout_->direction() != direction)
        layout_->setDirection(direction);
}

} // namespace vl
