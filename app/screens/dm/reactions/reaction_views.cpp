/*
 * Builds the two reaction panels and shows each in a bottom sheet: a searchable emoji picker, and
 * a tabbed list of the people behind each reaction. In the picker, the emoji buttons and the reply
 * button all report through one signal, whose string finishes the sheet and becomes the
 * coroutine's result. Typing in the search field rebuilds the picker's body, while the list of
 * people is filled once in its constructor. Emoji text in both panels uses one font family, looked
 * up on first use.
 */
#include "app/screens/dm/reactions/reaction_views.h"

#include "app/chat/reactions/reaction_catalogue.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/theme/bind_style.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/focus_ring.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// The search runs once, on the first call, and its result is kept, so a font installed into the
// application later is not noticed. Known names are tried in the listed order before any family
// with "emoji" in its name; an empty result means none was found.
QString emojiFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* wanted : {"Noto Color Emoji", "Segoe UI Emoji", "Apple Color Emoji", "Twemoji"})
            if (families.contains(QString::fromLatin1(wanted)))
                return QString::fromLatin1(wanted);
        for (const QString& f : families)
            if (f.contains(QLatin1String("emoji"), Qt::CaseInsensitive))
                return f;
        return QString();
    }();
    return family;
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("reaction_section"));
    // Plain text keeps a translated heading from being read as rich text if it contains markup
    // characters.
    label->setTextFormat(Qt::PlainText);
    // The label style's own colour is the ink of filled buttons; on the sheet a heading takes the surface's.
    bindStyle(label, [label](const kit::theme::ThemeData& t) {
        label->setFont(t.font(kit::theme::TextRole::LabelLarge));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(kit::theme::cssColor(t.colors.onSurface)));
    });
    return label;
}

} // namespace

bool hasEmojiFont() { return !emojiFamily().isEmpty(); }

// The emoji family comes first and the default family follows, so characters the emoji font lacks
// still have somewhere to come from. Without an emoji font the default is left alone and only the
// size changes.
QFont reactionEmojiFont(int pixelSize) {
    QFont font;
    if (hasEmojiFont())
        font.setFamilies({emojiFamily(), font.family()});
    font.setPixelSize(pixelSize);
    return font;
}

ReactionPicker::ReactionPicker(QStringList recent, QWidget* parent) : QWidget(parent), recent_(std::move(recent)) {
    const AppLocalizations& l = currentLocalizations();
    setObjectName(QStringLiteral("reaction_picker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    auto* top = new QHBoxLayout();
    auto* reply = new QPushButton(QStringLiteral("↩ ") + l.mlReply(), this);
    reply->setObjectName(QStringLiteral("reply_action"));
    // Named without the arrow, so a screen reader reads just the word.
    reply->setAccessibleName(l.mlReply());
    reply->setFlat(true);
    kit::ui::drawFocusRing(reply);
    // The reply choice travels as a special string through the same signal as an emoji, so
    // receivers have to compare with reactionReplyChoice() before treating the value as a
    // reaction.
    connect(reply, &QPushButton::clicked, this, [this] { emit chosen(reactionReplyChoice()); });
    top->addWidget(reply);
    top->addStretch(1);
    column->addLayout(top);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("reaction_search"));
    search_->setPlaceholderText(QStringLiteral("🔍 ") + l.mlSearchReactions());
    search_->setAccessibleName(l.mlSearchReactions());
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, &ReactionPicker::setQuery);
    column->addWidget(search_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab reaches the reactions themselves
    body_ = new QWidget(scroll);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 8, 0, 0);
    scroll->setWidget(body_);
    column->addWidget(scroll, 1);
    // Comes last because it fills bodyLayout_, which has to exist by then.
    rebuild();
}

void ReactionPicker::setQuery(const QString& query) {
    if (query == query_)
        return;
    query_ = query;
    rebuild();
}

QWidget* ReactionPicker::grid(const std::vector<QString>& emojis) {
    auto* box = new QWidget(body_);
    auto* g = new QGridLayout(box);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(4);
    for (std::size_t i = 0; i < emojis.size(); ++i) {
        // A copy for the click handler to capture, since the vector passed in may be a temporary
        // that is gone before anyone clicks.
        const QString emoji = emojis[i];
        auto* cell = new QToolButton(box);
        cell->setObjectName(QStringLiteral("reaction_pick_") + emoji);
        cell->setText(emoji);
        cell->setAccessibleName(emoji);
        cell->setFont(reactionEmojiFont(28));
        cell->setAutoRaise(true);
        cell->setFixedSize(48, 48);
        cell->setFocusPolicy(Qt::StrongFocus);
        connect(cell, &QToolButton::clicked, this, [this, emoji] { emit chosen(emoji); });
        g->addWidget(cell, int(i / 6), int(i % 6));
    }
    return box;
}

void ReactionPicker::rebuild() {
    const AppLocalizations& l = currentLocalizations();
    // Deleting a layout item does not delete its widget, so the widget is disposed of separately.
    // The stretch at the end has no widget, hence the test.
    while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // A query of spaces counts as blank and keeps the headings; any other text hides both headings
    // and the recent emojis, leaving just the matches.
    const bool blank = query_.trimmed().isEmpty();
    if (blank && !recent_.isEmpty()) {
        bodyLayout_->addWidget(sectionLabel(l.mlRecent(), body_));
        bodyLayout_->addWidget(grid(std::vector<QString>(recent_.begin(), recent_.end())));
    }
    if (blank)
        bodyLayout_->addWidget(sectionLabel(l.mlBasic(), body_));
    // Runs for a blank query too; what it returns then is shown under the basic heading.
    const auto found = searchReactionEmojis(query_);
    if (found.empty()) {
        auto* none = new QLabel(l.mlNoMatchingReactions(), body_);
        none->setObjectName(QStringLiteral("reaction_none"));
        none->setAlignment(Qt::AlignCenter);
        bodyLayout_->addWidget(none);
    } else {
        std::vector<QString> emojis;
        for (const auto& entry : found)
            emojis.push_back(entry.emoji);
        bodyLayout_->addWidget(grid(emojis));
    }
    // Pushes short content to the top of the scroll area.
    bodyLayout_->addStretch(1);
}

// Gives the chosen emoji, the reply choice, or nothing when the context is missing or hidden or
// the sheet ends without a result. The caller has to handle the reply choice itself.
QCoro::Task<std::optional<QString>> showReactionPicker(QWidget* context) {
    QPointer<QWidget> guard(context);
    const RecentReactions recent;
    const QStringList emojis = recent.load();
    if (!guard || !guard->isVisible())
        co_return std::nullopt;
    auto* sheet = new kit::ui::BottomSheet(guard->window());
    auto* picker = new ReactionPicker(emojis);
    sheet->setContent(picker);
    sheet->setHeightFraction(0.55);
    // The sheet is the connection's context object, so the handler cannot run after the sheet has
    // been destroyed.
    QObject::connect(picker, &ReactionPicker::chosen, sheet, [sheet](const QString& result) { sheet->finish(result); });
    const std::optional<QString> result = co_await sheet->execFor<QString>();
    // The reply choice is not an emoji, and remembering it would put it among the recent reactions
    // at the next opening.
    if (result && *result != reactionReplyChoice())
        recent.remember(*result);
    co_return result;
}

// The two callbacks are used only while the rows are being built and are not stored, so later
// changes to names or avatars do not show in an open sheet.
ReactorsSheet::ReactorsSheet(QList<ReactionDto> reactions, QString myUserId, NameOf nameOf, AvatarOf avatarOf,
                             QWidget* parent)
    : QWidget(parent) {
    const AppLocalizations& l = currentLocalizations();
    setObjectName(QStringLiteral("reactors_sheet"));
    auto* column = new QVBoxLayout(this);
    // With no reactions the panel is one centred message of fixed height, and the tabs are never
    // created.
    if (reactions.isEmpty()) {
        auto* none = new QLabel(l.mlNoReactionsYet(), this);
        none->setAlignment(Qt::AlignCenter);
        none->setFixedHeight(160);
        column->addWidget(none);
        return;
    }
    auto* title = new QLabel(l.mlReactions(), this);
    title->setProperty("textRole", "titleMedium");
    column->addWidget(title);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("reactors_tabs"));
    tabs->tabBar()->setUsesScrollButtons(true);
    tabs->tabBar()->setFont(reactionEmojiFont(14));
    for (const ReactionDto& reaction : reactions) {
        auto* page = new QScrollArea(tabs);
        page->setWidgetResizable(true);
        page->setFrameShape(QFrame::NoFrame);
        auto* inner = new QWidget(page);
        auto* rows = new QVBoxLayout(inner);
        auto* count = new QLabel(l.mlPeopleCount(int(reaction.userIds.size())), inner);
        count->setObjectName(QStringLiteral("reactors_count"));
        rows->addWidget(count);
        for (const QString& id : reaction.userIds) {
            auto* row = new QWidget(inner);
            row->setObjectName(QStringLiteral("reactor_") + id);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 4, 0, 4);
            // Both the callback and the widget it returns may be null; the row then starts with
            // the name or the "me" badge.
            if (avatarOf)
                if (QWidget* avatar = avatarOf(id, row))
                    h->addWidget(avatar);
            if (id == myUserId) {
                auto* me = new QLabel(l.mlMe(), row);
                me->setObjectName(QStringLiteral("reactor_me"));
                QFont f = me->font();
                f.setPixelSize(11);
                f.setBold(true);
                me->setFont(f);
                // Set through the theme binding so that the badge's colours are worked out from
                // the theme data it is handed.
                bindStyle(me, [me](const kit::theme::ThemeData& t) {
                    me->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:4px;padding:1px 4px;")
                                          .arg(QColor::fromRgba(t.colors.inverseSurface).name(),
                                               QColor::fromRgba(t.colors.inverseOnSurface).name()));
                });
                h->addWidget(me);
            }
            auto* name = new QLabel(inner);
            name->setTextFormat(Qt::PlainText);
            // Falls back to the raw id when no name callback was given.
            const QString full = nameOf ? nameOf(id) : id;
            name->setText(full);
            name->setToolTip(full);
            name->setMinimumWidth(40);
            // Ignoring the label's preferred width lets a long name be cut off instead of widening
            // the sheet; the tooltip still holds the full name.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            h->addWidget(name, 1);
            rows->addWidget(row);
        }
        rows->addStretch(1);
        page->setWidget(inner);
        // The tab reads as the emoji and its count, so three people give the emoji followed by "
        // 3".
        tabs->addTab(page, reaction.emoji + QLatin1Char(' ') + QString::number(reaction.userIds.size()));
    }
    column->addWidget(tabs, 1);
}

QCoro::Task<void> showReactorsSheet(QWidget* context, ReactorsSheet::AvatarOf avatarOf, QString myUserId,
                                    ReactorsSheet::NameOf nameOf, QList<ReactionDto> reactions) {
    if (!context)
        co_return;
    auto* sheet = new kit::ui::BottomSheet(context->window());
    // Read before the list is moved into the panel, because afterwards it can no longer be relied
    // on to tell whether there were reactions.
    const bool empty = reactions.isEmpty();
    sheet->setContent(
        new ReactorsSheet(std::move(reactions), std::move(myUserId), std::move(nameOf), std::move(avatarOf)));
    // The half-height setting is meant for the scrolling tabs; the short empty message goes
    // without it.
    if (!empty)
        sheet->setHeightFraction(0.5);
    co_await sheet->exec();
}

} // namespace vl
