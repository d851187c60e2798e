/*
 * Builds a modal bottom sheet in code and suspends the calling coroutine until it is answered. The
 * two buttons finish the sheet with true or false, and that value travels through the sheet's
 * awaited result back to the caller. The arguments are taken by value because a coroutine's
 * reference parameters could dangle once it is suspended.
 */
#include "app/screens/home/tools/tool_ack_sheet.h"

#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "app/tools/torvel_tools_controller.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

QCoro::Task<bool> showToolAckSheet(QWidget* context, QStringList collects, QString toolName) {
    // A null context gives the sheet no parent; otherwise it belongs to the whole window, not to
    // the widget that asked.
    auto* sheet = new kit::ui::BottomSheet(context ? context->window() : nullptr);
    sheet->setObjectName(QStringLiteral("toolAckSheet"));
    sheet->panel()->setProperty("variant", "sheet");
    auto* content = new QWidget(sheet);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    auto* title = new QLabel(toolName, content);
    title->setObjectName(QStringLiteral("toolAckTitle"));
    // Plain text stops QLabel from guessing the format, so a tool name such as "<b>x</b>" is shown
    // literally.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* body = new QLabel(content);
    body->setObjectName(QStringLiteral("toolAckBody"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    bindText(body, [collects](const AppLocalizations&) { return toolAckBody(collects); });
    column->addWidget(body);
    auto* confirm = new QPushButton(content);
    confirm->setObjectName(QStringLiteral("toolAckConfirm"));
    confirm->setProperty("variant", "filled");
    bindText(confirm, [](const AppLocalizations& l) { return l.toolsAckConfirm(); });
    kit::ui::drawFocusRing(confirm);
    column->addWidget(confirm);
    auto* cancel = new QPushButton(content);
    cancel->setObjectName(QStringLiteral("toolAckCancel"));
    cancel->setProperty("variant", "text");
    bindText(cancel, [](const AppLocalizations& l) { return l.toolsAckCancel(); });
    kit::ui::drawFocusRing(cancel);
    column->addWidget(cancel);
    bindStyle(title, [title](const kit::theme::ThemeData& t) {
        QFont font = t.font(kit::theme::TextRole::TitleMedium);
        font.setBold(true);
        title->setFont(font);
    });
    // The pointer turns null when the sheet is destroyed, so a click handler never calls finish on
    // a deleted sheet.
    QPointer<kit::ui::BottomSheet> guard(sheet);
    QObject::connect(confirm, &QPushButton::clicked, sheet, [guard] {
        if (guard)
            guard->finish(true);
    });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [guard] {
        if (guard)
            guard->finish(false);
    });
    sheet->setContent(content);
    sheet->setDefaultButton(confirm);
    auto waiting = sheet->execFor<bool>();
    const std::optional<bool> answer = co_await std::move(waiting);
    // A sheet that ends without a value counts as false, so only the confirm button can yield
    // true.
    co_return answer.value_or(false);
}

} // namespace vl
