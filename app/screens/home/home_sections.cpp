/*
 * Builds the sections of the home dashboard, from the greeting down to the recent pages. A section
 * watches the providers it shows and answers a change with refresh(), which reads them again
 * instead of using the value passed in, so it can be called for other reasons too. Tools,
 * favourites and recent pages are models with painting delegates: refresh() fills the model, and
 * clicks and keys come back to the section as row numbers that it checks before use. Leaving the
 * screen goes through HomeNavigation, openTorvelTool() or openWebAppPath().
 */
#include "app/screens/home/home_sections.h"

#include "app/chat/chat_channels.h"
#include "app/l10n/bind_text.h"
#include "app/widgets/elided_label.h"
#include "app/screens/home/home_format.h"
#include "app/screens/home/home_routes.h"
#include "app/notifications/notification_controller.h"
#include "app/page_list/favorite_pages.h"
#include "app/page_list/page_icons.h"
#include "app/screens/home/tools/tool_ack_sheet.h"
#include "app/tools/torvel_tools_controller.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/theme/theme_colors.h"
#include "app/util/relative_time.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/focus_ring.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"

#include <QGridLayout>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace vl {

// A card that reacts to a click, Enter or Space, with the focus ring when reached by keyboard.
class TappableCard : public QFrame {
public:
    explicit TappableCard(QWidget* parent = nullptr) : QFrame(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        kit::ui::drawFocusRing(this, 12);
        kit::ui::announceAs(this, QAccessible::Button);
    }
    // May stay empty: a click then does nothing, and Enter and Space go on to the base class like
    // other keys.
    std::function<void()> onTap;

protected:
    // Acts on release and only inside the card, so a press can be cancelled by dragging off it.
    // The callback comes last, so the handler touches nothing of the card after a navigation it
    // may have started.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
    // Both Enter keys, the main one and the keypad's, count. A key that is not used goes to the
    // base class, which lets it travel on to the parent widget.
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
            onTap) {
            onTap();
            return;
        }
        QFrame::keyPressEvent(event);
    }
};

namespace {

// Writes the colour as #AARRGGBB, which Qt style sheets accept. The alpha must survive because
// tints pass through here: black at alpha 128 becomes #80000000, where the default form would give
// an opaque #000000.
QString cssOf(const QColor& c) { return c.name(QColor::HexArgb); }

// A square tinted with the accent holding an icon of the bundled font.
QLabel* iconSquare(const QString& icon, int size, QWidget* parent) {
    auto* square = new QLabel(parent);
    square->setFixedSize(size, size);
    square->setAlignment(Qt::AlignCenter);
    // The glyph is a pixmap drawn in the accent, so a theme change has to render it again along
    // with the tint. Both scale with the square: a size of 40 gives a corner radius of 10 and a
    // glyph of 20 pixels.
    bindStyle(square, [square, icon, size](const kit::theme::ThemeData& t) {
        const QColor accent = QColor::fromRgba(t.colors.primary);
        square->setStyleSheet(
            QStringLiteral("background: %1; border-radius: %2px;").arg(cssOf(withAlpha(accent, 0.12))).arg(size / 4));
        square->setPixmap(kit::ui::IconFont::instance().pixmap(icon, size / 2, accent, square->devicePixelRatioF()));
    });
    return square;
}

// Base for the one-line labels of the sections. Plain text format is set explicitly because names
// come from data: one holding angle brackets is shown letter by letter instead of being read as
// markup.
QLabel* plainLabel(QWidget* parent, const QString& name = {}) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    // Long names are cut by the card, never widen the dashboard past the window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // An explicit minimum takes the place of the label's own minimum size hint in the layout, so
    // long text cannot force the width through that way either.
    label->setMinimumWidth(1);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Font and colour are set inside the binding, so both follow a theme change. The transparent
// background lets the fill of the card or row behind the label show through.
void styleText(QLabel* label, kit::theme::TextRole role, bool bold, bool muted) {
    bindStyle(label, [label, role, bold, muted](const kit::theme::ThemeData& t) {
        QFont font = t.font(role);
        if (bold)
            font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                 .arg(cssOf(QColor::fromRgba(muted ? t.colors.outline : t.colors.onSurface))));
    });
}

// A section header: the title at the left and, when given, "See all" at the right.
QWidget* sectionHeader(QWidget* parent, LocalizedText title, const QString& seeAllName, std::function<void()> seeAll) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = plainLabel(row);
    bindText(label, std::move(title));
    styleText(label, kit::theme::TextRole::TitleMedium, true, false);
    layout->addWidget(label, 1);
    // An empty function leaves the button out, and the title then has the row to itself; quick
    // actions and tools use the header this way.
    if (seeAll) {
        auto* button = new QPushButton(row);
        button->setObjectName(seeAllName);
        button->setProperty("variant", "text");
        button->setFlat(true);
        kit::ui::drawFocusRing(button);
        bindText(button, [](const AppLocalizations& l) { return l.homeSeeAll(); });
        // The row is the connection's context. It is a child of the section whose `this` the
        // handlers capture, so the connection ends when the row is destroyed with the section.
        QObject::connect(button, &QPushButton::clicked, row, std::move(seeAll));
        layout->addWidget(button);
    }
    return row;
}

// A label that cuts its own text. Callers hand the text to setFullText(), which keeps the uncut
// title available to arrangeTiles(); measuring the cut one would make a title that is too long
// seem to fit.
ElidedLabel* tileLabel(QWidget* parent) {
    auto* label = new ElidedLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Cuts for the font the label has now and for the width given. The result is fixed text, so a
// change of either needs another call with the full text.
QString elided(const QLabel* label, const QString& text, int width) {
    return label->fontMetrics().elidedText(text, Qt::ElideRight, width);
}

// The selector is built from the card's object name, so the name must be set before this call.
// Naming the card also keeps the border off its labels, since QLabel is a QFrame as well and a
// bare QFrame rule would match them. An accent card gets a border in its fill colour, which hides
// the line but keeps the card's measurements equal to the others.
void styleCard(TappableCard* card, bool accent = false) {
    bindStyle(card, [card, accent](const kit::theme::ThemeData& t) {
        const QColor fill =
            accent ? QColor::fromRgba(t.colors.primary) : QColor::fromRgba(t.colors.surfaceContainerLow);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                                .arg(card->objectName(), cssOf(fill),
                                     cssOf(accent ? fill : QColor::fromRgba(t.colors.outlineVariant))));
    });
}

} // namespace

// Both the slot and the router it refers to may be absent, so both are tested; without a router
// the request is dropped.
void HomeNavigation::go(const QString& location) const {
    if (router && *router)
        (*router)->go(location);
}

// Pushing yields a task. No caller here needs its result, so it is started detached and the click
// handler returns at once.
void HomeNavigation::push(const QString& location) const {
    if (router && *router)
        kit::startDetached("home", (*router)->push(location));
}

// --- Avatar

HomeAvatarButton::HomeAvatarButton(kit::ProviderContainer& container, int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Created without a name or picture; HomeGreetingHeader::refresh() sets both from the
    // signed-in user.
    avatar_ = new UserAvatar(container, QString(), std::nullopt, diameter, std::nullopt, std::nullopt, this);
    // The avatar covers the whole button. Letting the mouse pass through it brings the release to
    // the button itself, where `onTap` is called.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::ui::drawFocusRing(this, diameter / 2);
    kit::ui::announceAs(this, QAccessible::Button);
}

// Tests the widget's square, so the corners outside the round picture count as hits too.
void HomeAvatarButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}

void HomeAvatarButton::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap) {
        onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Greeting

HomeGreetingHeader::HomeGreetingHeader(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent)
    : QWidget(parent),
      container_(container),
      nav_(std::move(nav)),
      clock_([] { return QDateTime::currentDateTime(); }) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The texts take the row's whole stretch, while inbox button and avatar keep their fixed 40
    // pixels at the top right, also when a long greeting wraps onto several lines.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    date_ = plainLabel(this, QStringLiteral("homeDate"));
    styleText(date_, kit::theme::TextRole::BodySmall, false, true);
    greeting_ = new QLabel(this);
    greeting_->setObjectName(QStringLiteral("homeGreeting"));
    // refresh() writes coloured spans into this label, hence rich text. Everything it inserts must
    // be escaped there.
    greeting_->setTextFormat(Qt::RichText);
    greeting_->setWordWrap(true);
    // A wrapping label can still ask for the width of its longest word. Ignoring its width hint
    // keeps a long name from widening the dashboard.
    greeting_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    greeting_->setMinimumWidth(1);
    // The name shown may be a change not confirmed yet: marked, as everywhere the profile shows.
    unconfirmed_ = plainLabel(this, QStringLiteral("homeGreetingUnconfirmed"));
    styleText(unconfirmed_, kit::theme::TextRole::BodySmall, false, true);
    unconfirmed_->setWordWrap(true);
    texts->addWidget(date_);
    texts->addWidget(greeting_);
    texts->addWidget(unconfirmed_);
    row->addLayout(texts, 1);

    auto* inbox = new QToolButton(this);
    inbox->setObjectName(QStringLiteral("homeInboxButton"));
    inbox->setFixedSize(40, 40);
    inbox->setIconSize(QSize(20, 20));
    inbox->setAutoRaise(true);
    kit::ui::drawFocusRing(inbox, 20);
    bindText(
        inbox, [](const AppLocalizations& l) { return l.homeInboxButton(); },
        [inbox](const QString& text) {
            inbox->setAccessibleName(text);
            inbox->setToolTip(text);
        });
    connect(inbox, &QToolButton::clicked, this, [this] { nav_.go(QStringLiteral("/inbox")); });
    dot_ = new QWidget(inbox);
    dot_->setObjectName(QStringLiteral("homeInboxDot"));
    // Placed by hand, outside any layout: in the 40 pixel button the dot covers x 27 to 34 and y 6
    // to 13, the upper right of the bell. A radius of half its size makes it round.
    dot_->setGeometry(27, 6, 8, 8);
    dot_->setStyleSheet(QStringLiteral("background: #DC2626; border-radius: 4px;"));
    row->addWidget(inbox, 0, Qt::AlignTop);

    avatar_ = new HomeAvatarButton(container_, 40, this);
    avatar_->setObjectName(QStringLiteral("homeAvatar"));
    bindText(
        avatar_, [](const AppLocalizations& l) { return l.homeProfileButton(); },
        [this](const QString& text) { avatar_->setAccessibleName(text); });
    avatar_->onTap = [this] { nav_.go(QStringLiteral("/me")); };
    row->addWidget(avatar_, 0, Qt::AlignTop);

    // refresh() writes the two text colours into HTML, where no style sheet reaches them. They are
    // therefore stored first and the greeting is rebuilt afterwards; in the other order it would
    // keep the previous theme's colours.
    bindStyle(this, [this, inbox](const kit::theme::ThemeData& t) {
        inbox->setIcon(
            kit::ui::IconFont::instance().icon(QStringLiteral("bell"), QColor::fromRgba(t.colors.onSurface), 20));
        inbox->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 20px; }")
                                 .arg(cssOf(QColor::fromRgba(t.colors.surfaceContainerHigh))));
        avatar_->avatar()->setColors(QColor::fromRgba(t.colors.primary), QColor(Qt::white));
        onSurface_ = QColor::fromRgba(t.colors.onSurface);
        accent_ = QColor::fromRgba(t.colors.primary);
        refresh();
    });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    subscriptions_.push_back(container_.watch(authControllerProvider, [this](const auto&) { refresh(); }));
    subscriptions_.push_back(container_.watch(inboxUnreadCountProvider, [this](const int&) { refresh(); }));
    refresh();
}

void HomeGreetingHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A change of the name still in doubt is read again whenever the greeting shows.
    container_.notifier(authControllerProvider).confirmProfile();
}

// Redraws at once, so the date and the greeting agree with the new clock. The function must hold a
// callable, since refresh() calls it without a test.
void HomeGreetingHeader::setClock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
    refresh();
}

// Rebuilds the whole header from current state, whichever of theme, language, account or unread
// count has changed. While the account is loading or nobody is signed in, the name is empty and
// there is no picture.
void HomeGreetingHeader::refresh() {
    const auto auth = container_.read(authControllerProvider);
    const AuthState* state = auth.valueOrNull();
    const QString name = state && state->user ? state->user->name : QString();
    const std::optional<QString> image = state && state->user ? state->user->profileImage : std::nullopt;
    const AppLocalizations& l = currentLocalizations();
    // Read once, so the date and the hour come from the same instant, also when the call falls on
    // midnight.
    const QDateTime now = clock_();
    date_->setText(homeDateLabel(l.localeName, now.date()));

    const QString text = homeGreetingText(l, name, now.time().hour());
    const QColor onSurface = onSurface_;
    const QColor accent = accent_;
    // Finds where the accent colour begins. In a text like "Good morning, Ada" the name is at 14:
    // the first 14 characters take the normal colour and "Ada" the accent, as would anything
    // following it. An empty name must be ruled out beforehand, because indexOf() finds an empty
    // string at 0 and the whole greeting would turn accent-coloured.
    const int at = name.isEmpty() ? -1 : static_cast<int>(text.indexOf(name));
    QString html;
    if (at < 0) {
        // The name is user data inside rich text, so each piece is escaped after cutting. Escaping
        // the whole text first would shift the position found above whenever an earlier character
        // turns into an entity.
        html = QStringLiteral("<span style=\"color:%1\">%2</span>").arg(onSurface.name(), text.toHtmlEscaped());
    } else {
        html = QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span>")
                   .arg(onSurface.name(), text.left(at).toHtmlEscaped(), accent.name(), text.mid(at).toHtmlEscaped());
    }
    greeting_->setText(html);
    // Assistive tools get the plain sentence in place of the HTML held by the label.
    greeting_->setAccessibleName(text);
    const bool unconfirmed = state && state->isUnconfirmed(ProfileField::name);
    unconfirmed_->setText(l.homeNameUnconfirmed());
    // The hidden note takes no room in the layout. Its wording also goes into the greeting's
    // description, so the doubt is announced together with the name.
    unconfirmed_->setVisible(unconfirmed);
    greeting_->setAccessibleDescription(unconfirmed ? l.homeNameUnconfirmed() : QString());
    QFont font = greeting_->font();
    font.setPixelSize(24);
    font.setBold(true);
    greeting_->setFont(font);

    const int unread = container_.read(inboxUnreadCountProvider);
    dot_->setVisible(unread > 0);
    avatar_->avatar()->setName(name);
    avatar_->avatar()->setImageUrl(image);
}

// --- Summary

HomeNotificationSummary::HomeNotificationSummary(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent)
    : QWidget(parent), container_(container) {
    // The card holds three faces under each other in one layout. refresh() hides two of them, and
    // as hidden widgets take no room the card shrinks to the face that is left.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new TappableCard(this);
    card_->setObjectName(QStringLiteral("homeSummary"));
    card_->onTap = [nav] { nav.go(QStringLiteral("/inbox")); };
    bindText(
        card_, [](const AppLocalizations& l) { return l.homeTodaySummary(); },
        [this](const QString& text) { card_->setAccessibleName(text); });
    styleCard(card_, true);
    outer->addWidget(card_);
    auto* faces = new QVBoxLayout(card_);
    faces->setContentsMargins(18, 16, 18, 16);

    dataFace_ = new QWidget(card_);
    auto* data = new QVBoxLayout(dataFace_);
    data->setContentsMargins(0, 0, 0, 0);
    data->setSpacing(8);
    auto* top = new QHBoxLayout;
    auto* sparkle = new QLabel(dataFace_);
    auto* caption = plainLabel(dataFace_);
    bindText(caption, [](const AppLocalizations& l) { return l.homeTodaySummary(); });
    auto* chevron = new QLabel(dataFace_);
    top->addWidget(sparkle);
    top->addWidget(caption, 1);
    top->addWidget(chevron);
    data->addLayout(top);
    auto* countRow = new QHBoxLayout;
    count_ = plainLabel(dataFace_, QStringLiteral("homeSummaryCount"));
    // Undoes the ignored width that plainLabel() sets. Beside a label with stretch, the number
    // needs its own width hint to get room for its digits.
    count_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* unreadText = plainLabel(dataFace_);
    bindText(unreadText, [](const AppLocalizations& l) { return l.homeUnreadNotifications(); });
    // The number is set much larger than the words beside it; aligning both on the baseline makes
    // them read as one line.
    countRow->addWidget(count_, 0, Qt::AlignBaseline);
    countRow->addWidget(unreadText, 1, Qt::AlignBaseline);
    data->addLayout(countRow);
    auto* divider = new QFrame(dataFace_);
    divider->setFixedHeight(1);
    data->addWidget(divider);
    latest_ = plainLabel(dataFace_, QStringLiteral("homeSummaryLatest"));
    latest_->setMinimumWidth(40);
    data->addWidget(latest_);
    faces->addWidget(dataFace_);

    errorFace_ = new QWidget(card_);
    auto* error = new QHBoxLayout(errorFace_);
    error->setContentsMargins(0, 0, 0, 0);
    auto* errorIcon = new QLabel(errorFace_);
    auto* errorText = plainLabel(errorFace_);
    bindText(errorText, [](const AppLocalizations& l) { return l.inboxLoadFailed(); });
    error->addWidget(errorIcon);
    error->addWidget(errorText, 1);
    faces->addWidget(errorFace_);

    loadingFace_ = new QWidget(card_);
    auto* loading = new QHBoxLayout(loadingFace_);
    auto* ring = new ProgressRing(18, 2, loadingFace_);
    loading->addWidget(ring, 0, Qt::AlignLeft);
    faces->addWidget(loadingFace_);

    // The labels are locals of the constructor, so their pointers are copied into the binding.
    // They are descendants of this section, as is the card they sit on, and go when it goes. Text
    // and icons use the colour meant for the accent, which is the card's fill.
    bindStyle(this, [=, this](const kit::theme::ThemeData& t) {
        const QColor on = QColor::fromRgba(t.colors.onPrimary);
        const QString color = QStringLiteral("color: %1; background: transparent;").arg(cssOf(on));
        for (QLabel* label : {caption, unreadText, latest_, count_, errorText})
            label->setStyleSheet(color);
        QFont big = t.font(kit::theme::TextRole::DisplaySmall);
        big.setBold(true);
        count_->setFont(big);
        caption->setFont(t.font(kit::theme::TextRole::LabelLarge));
        auto& icons = kit::ui::IconFont::instance();
        sparkle->setPixmap(icons.pixmap(QStringLiteral("sparkles"), 18, on, devicePixelRatioF()));
        chevron->setPixmap(icons.pixmap(QStringLiteral("chevron-right"), 18, on, devicePixelRatioF()));
        errorIcon->setPixmap(icons.pixmap(QStringLiteral("circle-alert"), 18, on, devicePixelRatioF()));
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssOf(withAlpha(on, 0.3))));
        ring->setColor(on);
    });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    subscription_ = container_.watch(notificationControllerProvider, [this](const auto&) { refresh(); });
    refresh();
}

// Leaves exactly one face visible. With data held, a failed load shows the error, and the next
// reload brings the held data back while it runs. Without data, a failure shows the error and any
// other state the progress ring.
void HomeNotificationSummary::refresh() {
    const auto value = container_.read(notificationControllerProvider);
    const auto* state = value.valueOrNull();
    // A reload keeps the held numbers on the card; only a first load shows progress.
    const bool showError = value.hasError() && !(value.isLoading() && state);
    dataFace_->setVisible(state && !showError);
    errorFace_->setVisible(showError);
    loadingFace_->setVisible(!state && !showError);
    // The texts below need a state. The faces are already switched by now, so the early return
    // does not leave the wrong one on screen.
    if (!state)
        return;
    count_->setText(QString::number(state->unreadCount));
    const AppLocalizations& l = currentLocalizations();
    const QString text =
        state->items.isEmpty() ? l.homeNoRecentNotifications() : notificationMessage(l, state->items.first());
    // The 40 pixels cover the side margins of 18 each with 4 to spare: a card 335 wide leaves 295
    // for the text. The floor of 80 matters before the first layout, when the card may not have
    // its real width yet. simplified() turns line breaks into spaces, so the message stays on one
    // line, while the tooltip keeps it unchanged.
    latest_->setText(elided(latest_, text.simplified(), std::max(80, card_->width() - 40)));
    latest_->setToolTip(text);
}

// --- Quick actions

HomeQuickActions::HomeQuickActions(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent)
    : QWidget(parent), container_(container) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sectionHeader(this, [](const AppLocalizations& l) { return l.homeQuickActions(); }, {}, {}));
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    column->addLayout(grid);
    grid_ = grid;

    // Describes one tile. `key` ends up in the object name and also picks out the two tiles whose
    // subtitle is a count, so renaming one means changing the tests in the loop as well.
    struct TileDef {
        const char* key;
        const char* icon;
        LocalizedText title;
        LocalizedText subtitle; // empty: the subtitle follows a count
        std::function<void()> tap;
    };
    // openWebAppPath() takes the slot itself, so the notes tile captures this copy where the
    // others capture `nav`.
    const RouterSlot router = nav.router;
    const std::vector<TileDef> tiles{
        {"pages", "file", [](const AppLocalizations& l) { return l.homeTilePages(); },
         [](const AppLocalizations& l) { return l.homeTilePagesSub(); }, [nav] { nav.go(QStringLiteral("/page")); }},
        {"notifications",
         "mail",
         [](const AppLocalizations& l) { return l.homeTileNotifications(); },
         {},
         [nav] { nav.go(QStringLiteral("/inbox")); }},
        {"chat",
         "message-square",
         [](const AppLocalizations& l) { return l.homeTileChat(); },
         {},
         [nav] { nav.go(QStringLiteral("/dm")); }},
        {"profile", "user", [](const AppLocalizations& l) { return l.homeTileProfile(); },
         [](const AppLocalizations& l) { return l.homeTileProfileSub(); }, [nav] { nav.go(QStringLiteral("/me")); }},
        {"record", "mic", [](const AppLocalizations& l) { return l.homeTileRecord(); },
         [](const AppLocalizations& l) { return l.homeTileRecordSub(); },
         [nav] { nav.push(meetingNoteRecordLocation()); }},
        {"notes", "file-text", [](const AppLocalizations& l) { return l.homeTileMeetingNotes(); },
         [](const AppLocalizations& l) { return l.homeTileMeetingNotesSub(); },
         [router] { openWebAppPath(router, QStringLiteral("/m/meeting-notes")); }},
    };
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i) {
        const TileDef& def = tiles[i];
        auto* card = new TappableCard(this);
        card->setObjectName(QStringLiteral("homeTile-") + QString::fromLatin1(def.key));
        card->onTap = def.tap;
        styleCard(card);
        // A plain box layout whose direction can change: arrangeTiles() turns it from icon beside
        // text to icon above text.
        auto* row = new QBoxLayout(QBoxLayout::LeftToRight, card);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        auto* squareHolder = new QWidget(card);
        // The holder is 4 pixels larger than the icon square, which sits at its lower left. The
        // strip left free above and to the right lets the badge overhang the square's corner
        // without being clipped.
        squareHolder->setFixedSize(44, 44);
        squareHolder->setAttribute(Qt::WA_TranslucentBackground);
        auto* square = iconSquare(QString::fromLatin1(def.icon), 40, squareHolder);
        square->move(0, 4);
        // The badge belongs to no layout. Its size depends on the digits, so refresh() sizes and
        // places it after writing the count.
        auto* badge = plainLabel(squareHolder, QStringLiteral("homeTileBadge"));
        badge->setAlignment(Qt::AlignCenter);
        badge->hide();
        row->addWidget(squareHolder);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // Long words in some languages would otherwise be cut mid-letter by the tile.
        auto* title = tileLabel(card);
        title->setObjectName(QStringLiteral("homeTileTitle"));
        // A new font changes the title's width without resizing the tile, so resizeEvent() would
        // miss it; eventFilter() watches for that case.
        title->installEventFilter(this);
        // The new title is stored before measuring, since arrangeTiles() reads fullText(). A call
        // during construction judges the tiles added so far, and the first resize arranges the
        // complete set.
        bindText(title, def.title, [this, title](const QString& text) {
            title->setFullText(text);
            arrangeTiles();
        });
        styleText(title, kit::theme::TextRole::LabelLarge, true, false);
        // The notifications and chat tiles have no fixed subtitle; theirs stays blank until
        // refresh() writes the count at the end of the constructor.
        auto* subtitle = tileLabel(card);
        if (def.subtitle)
            bindText(subtitle, def.subtitle, [subtitle](const QString& text) { subtitle->setFullText(text); });
        styleText(subtitle, kit::theme::TextRole::BodySmall, false, true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // Keeps the three parts arrangeTiles() works with: the layout it turns, the holder whose
        // width it subtracts and the title it measures.
        tiles_.push_back({row, squareHolder, title});
        bindStyle(badge, [badge](const kit::theme::ThemeData& t) {
            badge->setStyleSheet(
                QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 0 5px;"
                               " font-size: 10px; font-weight: 700;")
                    .arg(cssOf(QColor::fromRgba(t.colors.error)), cssOf(QColor::fromRgba(t.colors.onError))));
        });
        bindText(card, def.title, [card](const QString& text) { card->setAccessibleName(text); });
        // refresh() uses these four pointers without a test, so the table above must go on
        // containing both keys.
        if (QString::fromLatin1(def.key) == QStringLiteral("notifications")) {
            notifSubtitle_ = subtitle;
            notifBadge_ = badge;
        } else if (QString::fromLatin1(def.key) == QStringLiteral("chat")) {
            chatSubtitle_ = subtitle;
            chatBadge_ = badge;
        }
        // Fills two columns row by row: tile 3, the fourth, goes to row 1, column 1.
        grid->addWidget(card, i / 2, i % 2);
    }
    // Equal stretch in both columns is what arrangeTiles() relies on when it takes half of the
    // width for a tile.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
    subscriptions_.push_back(container_.watch(inboxUnreadCountProvider, [this](const int&) { refresh(); }));
    subscriptions_.push_back(container_.watch(chatUnreadCountProvider, [this](const int&) { refresh(); }));
    refresh();
}

void HomeQuickActions::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeTiles();
}

// Observes the titles without consuming anything: the event goes on to the label, because the base
// class's answer is returned.
bool HomeQuickActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FontChange)
        arrangeTiles();
    return QWidget::eventFilter(watched, event);
}

// Puts the icons of all tiles beside the text or above it, never mixed: one title that is too long
// turns the whole grid. Before the tiles exist or the widget has a width there is nothing to
// measure, so it leaves.
void HomeQuickActions::arrangeTiles() {
    if (tiles_.empty() || width() <= 0)
        return;
    // Every tile is as wide as its column; the title's room beside the icon follows from that alone, so the
    // choice does not change the widths it was made from.
    const int tileWidth = (width() - grid_->horizontalSpacing()) / 2;
    bool fits = true;
    for (const Tile& tile : tiles_) {
        const QMargins margins = tile.row->contentsMargins();
        // At a width of 335 with a gap of 10, a tile is 162 wide. Margins of 24, the holder's 44
        // and the spacing of 10 leave 84 pixels, less any margins of the title itself.
        const int room = tileWidth - margins.left() - margins.right() - tile.icon->width() - tile.row->spacing() -
                         tile.title->contentsMargins().left() - tile.title->contentsMargins().right();
        if (tile.title->fontMetrics().horizontalAdvance(tile.title->fullText()) > room)
            fits = false;
    }
    const QBoxLayout::Direction direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    for (const Tile& tile : tiles_) {
        // Tiles already in the right direction are left alone, so a resize that changes nothing
        // causes no extra layout work.
        if (tile.row->direction() == direction)
            continue;
        tile.row->setDirection(direction);
        // Above the text, the fixed-size holder would be centred in the tile's width. It is tied
        // to the left edge there, and the alignment is cleared again when the icon returns to the
        // side.
        tile.row->setAlignment(tile.icon, fits ? Qt::Alignment() : Qt::AlignLeft);
        // Now, so the titles are cut for the new room before anything paints them.
        tile.row->activate();
    }
}

// Writes both counts in the current language. A count of zero still appears in the subtitle, while
// the badge for it is hidden.
void HomeQuickActions::refresh() {
    const AppLocalizations& l = currentLocalizations();
    const auto show = [&](ElidedLabel* subtitle, QLabel* badge, int count) {
        subtitle->setFullText(l.homeUnreadCount(QString::number(count)));
        badge->setText(QString::number(count));
        badge->setVisible(count > 0);
        // Must follow setText(), as the size comes from the digits. The height is then fixed at 16
        // and the width is at least 16, so a single digit gets a round badge.
        badge->adjustSize();
        badge->resize(std::max(16, badge->width()), 16);
        // Lines the badge up with the right edge of the 44 pixel holder: one 22 wide starts at x
        // 22. A badge wider than the holder starts at 0 and loses its end instead of its first
        // digit.
        badge->move(std::max(0, 44 - badge->width()), 0);
        badge->raise();
    };
    show(notifSubtitle_, notifBadge_, container_.read(inboxUnreadCountProvider));
    show(chatSubtitle_, chatBadge_, container_.read(chatUnreadCountProvider));
}

// --- Card strips

namespace {

// The gap is part of a row's width in the view, so the delegates must keep it out of what they
// paint and of what they accept as a click.
constexpr int kCardGap = 12;
constexpr int kStripBar = 8; // room under the cards for the thin scroll bar
constexpr int kToolCardWidth = 150;
constexpr int kToolCardHeight = 124;
constexpr int kFavoriteCardWidth = 160;
constexpr int kFavoriteCardHeight = 104;
constexpr int kStarSize = 28;

// A horizontal strip of painted cards that scrolls itself. A reload keeps the current card, the focus
// and the scroll offset, as the rows stay the same across a model update.
class CardStrip final : public QListView {
public:
    explicit CardStrip(QWidget* parent) : QListView(parent) {
        setFlow(QListView::LeftToRight);
        setWrapping(false);
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        // Without tracking, the view would get mouse moves only while a button is held, and the
        // star could not react to a pointer merely passing over it.
        setMouseTracking(true);
        // Cards are opened, not selected. The current index exists regardless of selection, and
        // the key handling below relies on it.
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Scrolls by pixels; in the per-item mode the strip would jump by a whole card at each
        // step.
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        viewport()->setCursor(Qt::PointingHandCursor);
        // A thin bar in the theme's colours under the cards, in place of the platform's plain one.
        bindStyle(this, [this](const kit::theme::ThemeData& t) {
            setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }") +
                          thinHorizontalBarStyle(t.colors));
            viewport()->update();
        });
    }

    std::function<void(int)> onOpen;
    // Set on strips whose cards can be removed.
    std::function<void(int)> onRemove;
    // A function and not a string, so the menu entry is worded in the language in use when the
    // menu opens.
    std::function<QString()> removeText;

    // Once the handlers are set: each card reads to assistive tools as a list item that the press action
    // opens and, on strips that have one, the remove action removes.
    void announceCards() {
        // The press action looks up `onOpen` at the moment it is used. Whether there is a remove
        // action is decided here once, so a strip that receives `onRemove` after this call would
        // not announce one.
        std::vector<kit::ui::RowAction> actions{{[] { return QAccessibleActionInterface::pressAction(); },
                                                 QKeySequence(Qt::Key_Return),
                                                 [this](const QModelIndex& index) {
                                                     if (onOpen)
                                                         onOpen(index.row());
                                                 }}};
        if (onRemove && removeText)
            actions.push_back({removeText, QKeySequence(Qt::Key_Delete), [this](const QModelIndex& index) {
                                   if (onRemove)
                                       onRemove(index.row());
                               }});
        kit::ui::announceRows(this, std::move(actions));
    }

protected:
    // With no current card the row is -1 and the key goes to the view, as do the arrow keys, which
    // move the current card. Delete is passed on as well where cards cannot be removed.
    void keyPressEvent(QKeyEvent* event) override {
        const int row = currentIndex().row();
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && row >= 0 && onOpen) {
            onOpen(row);
            return;
        }
        if (key == Qt::Key_Delete && row >= 0 && onRemove) {
            onRemove(row);
            return;
        }
        QListView::keyPressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // The view's own handling comes first, since it keeps track of the hovered row that the
        // delegate sees as its mouse-over state.
        QListView::mouseMoveEvent(event);
        // The star lights up under the pointer, within a card.
        if (onRemove)
            viewport()->update();
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        // From the keyboard the menu is for the current card, not the one under the view's centre.
        const int row =
            event->reason() == QContextMenuEvent::Keyboard ? currentIndex().row() : indexAt(event->pos()).row();
        // Ignoring the event passes it to the parent widget, so a strip without a remove action
        // does not swallow the request.
        if (row < 0 || !onRemove) {
            event->ignore();
            return;
        }
        // The menu stays open while the event loop runs, and a reload may move or drop cards
        // meanwhile. A persistent index follows its row or turns invalid, where a plain row number
        // could come to mean another page.
        const QPersistentModelIndex target = model()->index(row, 0);
        auto* menu = new QMenu(this);
        // popup() returns at once and nobody keeps the pointer, so the menu deletes itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(menu->addAction(removeText ? removeText() : QString()), &QAction::triggered, this,
                         [this, target] {
                             if (target.isValid() && onRemove)
                                 onRemove(target.row());
                         });
        // A keyboard request has no useful pointer position, so the menu opens in the middle of
        // the current row.
        const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? visualRect(target).center() : event->pos();
        menu->popup(viewport()->mapToGlobal(at));
    }
};

// The rectangle a card takes in its row: the row is the card plus the gap to the next one.
QRect cardIn(const QRect& row, int width, int height) { return {row.left(), row.top(), width, height}; }

// Moving the edges in by half a pixel puts the 1 pixel line on pixel centres, which keeps it sharp
// with antialiasing on. The focus ring is drawn afterwards, 2 pixels inside, so it does not run
// past the card into the gap.
void paintCard(QPainter* painter, const QRectF& card, const kit::theme::ThemeData& t, bool focused) {
    painter->setPen(QPen(QColor::fromRgba(t.colors.outlineVariant), 1));
    painter->setBrush(QColor::fromRgba(t.colors.surfaceContainerLow));
    painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    if (focused) {
        painter->setPen(QPen(QColor::fromRgba(t.colors.primary), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(card.adjusted(2, 2, -2, -2), 12, 12);
    }
}

// The accent-tinted square with an icon of the bundled font, as on every home card.
void paintIconSquare(QPainter* painter, const QRect& square, const QString& icon, const QColor& accent, qreal ratio) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(accent, 0.12));
    painter->drawRoundedRect(square, square.width() / 4, square.width() / 4);
    // QRect::center() rounds down, which the `- 1` makes up for. In a square of 32 at the origin
    // the centre is 15 and the glyph 16, so it starts at 15 - 7 = 8 and leaves 8 pixels on either
    // side.
    const int glyph = square.width() / 2;
    painter->drawPixmap(QRect(square.center() - QPoint(glyph / 2 - 1, glyph / 2 - 1), QSize(glyph, glyph)),
                        kit::ui::IconFont::instance().pixmap(icon, glyph, accent, ratio));
}

QFont cardTitleFont(const kit::theme::ThemeData& t) {
    QFont font = t.font(kit::theme::TextRole::LabelLarge);
    font.setBold(true);
    return font;
}

// The text broken into at most two lines of the width; a rest that does not fit ends the second line
// in an ellipsis.
QStringList twoLines(const QFont& font, const QString& text, int width) {
    // The layout engine finds the break between words, but only the first line is taken as broken.
    // The second receives the whole rest and is elided: "Daily site safety report" may become
    // "Daily site" and "safety rep…". Taking the second broken line as it stands would drop what
    // follows without a sign.
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        // The engine has no text left for another line, so a short name comes back as one line.
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Icons are rendered at this ratio to look sharp on dense screens. A painter without a device
// counts as 1.
qreal ratioOf(const QPainter* painter) { return painter->device() ? painter->device()->devicePixelRatioF() : 1.0; }

// A tool as a card: the wrench in a tinted square, the name on up to two lines, and what the tool
// records (location, photo) under it.
class ToolCardDelegate final : public QStyledItemDelegate {
public:
    ToolCardDelegate(ToolCardModel* model, std::function<void(int)> open, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), open_(std::move(open)) {}

    // The gap to the next card is part of the row, and the last card has none, so the strip ends
    // flush. Three tools take 162 + 162 + 150 = 474 pixels.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {kToolCardWidth + (index.row() + 1 < model_->count() ? kCardGap : 0), kToolCardHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // item() is read by row, so a row the model does not hold must be turned away first.
        if (index.row() < 0 || index.row() >= model_->count())
            return;
        const TorvelToolItem& item = model_->item(index.row());
        const auto& t = kit::theme::ThemeManager::instance().current();
        const QRect card = cardIn(option.rect, kToolCardWidth, kToolCardHeight);
        const qreal ratio = ratioOf(painter);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintCard(painter, card, t, option.state & QStyle::State_HasFocus);
        const QRect inner = card.adjusted(12, 12, -12, -10);
        paintIconSquare(painter, QRect(inner.topLeft(), QSize(32, 32)), QStringLiteral("wrench"),
                        QColor::fromRgba(t.colors.primary), ratio);

        // Starts the name 50 pixels below the card's top: a margin of 12, the square of 32 and a
        // gap of 6.
        int y = inner.top() + 32 + 6;
        const QFont title = cardTitleFont(t);
        const QFontMetrics titleMetrics(title);
        painter->setFont(title);
        painter->setPen(QColor::fromRgba(t.colors.onSurface));
        // `y` moves on by the lines really drawn, so what the tool records sits right under a name
        // of one line as well as of two.
        for (const QString& line : twoLines(title, item.name, inner.width())) {
            painter->drawText(QRect(inner.left(), y, inner.width(), titleMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            y += titleMetrics.height();
        }
        y += 6;
        const QFont small = t.font(kit::theme::TextRole::LabelSmall);
        const QFontMetrics smallMetrics(small);
        painter->setFont(small);
        int x = inner.left();
        const QColor iconColor = option.palette.color(QPalette::PlaceholderText);
        // Draws an icon with its text and moves `x` past them, so a second marker lands beside the
        // first and a missing one leaves no hole. The line is at least as high as the icon: with
        // text 15 high, the 12 pixel icon starts 1 pixel lower.
        const auto marker = [&](const char* icon, const QString& text) {
            const int line = std::max(12, smallMetrics.height());
            painter->drawPixmap(QRect(x, y + (line - 12) / 2, 12, 12),
                                kit::ui::IconFont::instance().pixmap(QString::fromLatin1(icon), 12, iconColor, ratio));
            x += 12 + 6;
            const int width = smallMetrics.horizontalAdvance(text);
            painter->setPen(QColor::fromRgba(t.colors.outline));
            painter->drawText(QRect(x, y, width + 1, line), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += width + 6;
        };
        const AppLocalizations& l = currentLocalizations();
        if (item.collects.contains(QStringLiteral("location")))
            marker("map-pin", l.toolsLocation());
        if (item.collects.contains(QStringLiteral("photo")))
            marker("camera", l.toolsPhoto());
        painter->restore();
    }

protected:
    // The view offers mouse events to the delegate through this hook although editing is off. A
    // release in the gap after a card is inside the row but outside cardIn(), so it opens nothing.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease && index.row() >= 0 && index.row() < model_->count()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                cardIn(option.rect, kToolCardWidth, kToolCardHeight).contains(mouse->position().toPoint())) {
                open_(index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    ToolCardModel* model_;
    std::function<void(int)> open_;
};

// The star's area of a favourite card.
QRect starIn(const QRect& card) {
    // right() is the last pixel inside the rectangle, hence the `+ 1`. On a card starting at 0
    // with a width of 160, the area covers x 124 to 151 and starts 10 from the top: it reaches 4
    // pixels past the inner margin at the side and 2 above it, giving the pointer more than the
    // drawn star. Painting, clicks and starRect() share this one definition.
    return {card.right() - 12 - kStarSize + 1 + 4, card.top() + 12 - 2, kStarSize, kStarSize};
}

// A favourite page as a card: its icon in a tinted square, the star that removes it, the name and how
// long ago the page changed.
class FavoriteCardDelegate final : public QStyledItemDelegate {
public:
    FavoriteCardDelegate(FavoriteCardModel* model, std::function<void(int)> open, std::function<void(int)> remove,
                         QObject* parent)
        : QStyledItemDelegate(parent), model_(model), open_(std::move(open)), remove_(std::move(remove)) {}

    // As in the tool strip, the gap belongs to the row of each card but the last: 172 pixels
    // against 160.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {kFavoriteCardWidth + (index.row() + 1 < model_->count() ? kCardGap : 0), kFavoriteCardHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() < 0 || index.row() >= model_->count())
            return;
        const PageDto& page = model_->item(index.row());
        const auto& t = kit::theme::ThemeManager::instance().current();
        const QRect card = cardIn(option.rect, kFavoriteCardWidth, kFavoriteCardHeight);
        const qreal ratio = ratioOf(painter);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintCard(painter, card, t, option.state & QStyle::State_HasFocus);
        const QRect inner = card.adjusted(12, 12, -12, -10);
        paintIconSquare(painter, QRect(inner.topLeft(), QSize(28, 28)), pageIcon(page, false, false),
                        QColor::fromRgba(t.colors.primary), ratio);
        const QRect star = starIn(card);
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // The mouse-over state covers the whole row, so the star needs the pointer's exact place.
        // It is mapped to the viewport, the coordinates option.rect uses. Without a view to map
        // through, the highlight is left out.
        if ((option.state & QStyle::State_MouseOver) && view) {
            const QPoint cursor = view->viewport()->mapFromGlobal(QCursor::pos());
            if (star.contains(cursor)) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(withAlpha(QColor::fromRgba(t.colors.onSurface), 0.08));
                painter->drawEllipse(star);
            }
        }
        painter->drawPixmap(
            QRect(star.center() - QPoint(8, 8), QSize(18, 18)),
            kit::ui::IconFont::instance().pixmap(QStringLiteral("star"), 18, QColor(0xF5, 0x9E, 0x0B), ratio));

        // Starts the name 46 pixels below the card's top: a margin of 12, the icon square of 28
        // and a gap of 6. The name has one line here, cut with an ellipsis.
        int y = inner.top() + 28 + 6;
        const QFont title = cardTitleFont(t);
        const QFontMetrics titleMetrics(title);
        painter->setFont(title);
        painter->setPen(QColor::fromRgba(t.colors.onSurface));
        painter->drawText(QRect(inner.left(), y, inner.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(page.name, Qt::ElideRight, inner.width()));
        y += titleMetrics.height() + 6;
        const QDateTime updated = parseIsoDateTime(page.updatedAt);
        // A date that cannot be parsed leaves its line out; the name above stays where it is. The
        // wording is computed at paint time, so a repaint is enough to bring it up to date.
        if (updated.isValid()) {
            const QFont small = t.font(kit::theme::TextRole::LabelSmall);
            const QFontMetrics smallMetrics(small);
            painter->setFont(small);
            painter->setPen(QColor::fromRgba(t.colors.outline));
            painter->drawText(QRect(inner.left(), y, inner.width(), smallMetrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              smallMetrics.elidedText(homeRelativeTime(currentLocalizations(), updated), Qt::ElideRight,
                                                      inner.width()));
        }
        painter->restore();
    }

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() == QEvent::MouseButtonRelease && index.row() >= 0 && index.row() < model_->count()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const QRect card = cardIn(option.rect, kFavoriteCardWidth, kFavoriteCardHeight);
            // The star lies within the card, so it has to be tested first. In the other order a
            // click on it would open the page instead of removing the favourite.
            if (mouse->button() == Qt::LeftButton && starIn(card).contains(at)) {
                remove_(index.row());
                return true;
            }
            if (mouse->button() == Qt::LeftButton && card.contains(at)) {
                open_(index.row());
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    FavoriteCardModel* model_;
    std::function<void(int)> open_;
    std::function<void(int)> remove_;
};

} // namespace

// --- Tools

HomeToolsSection::HomeToolsSection(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent)
    : QWidget(parent), container_(container), nav_(std::move(nav)) {
    setObjectName(QStringLiteral("homeTools"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    header_ = sectionHeader(this, [](const AppLocalizations& l) { return l.toolsTitle(); }, {}, {});
    column->addWidget(header_);
    errorRow_ = new QWidget(this);
    auto* error = new QHBoxLayout(errorRow_);
    error->setContentsMargins(0, 0, 0, 0);
    auto* errorText = plainLabel(errorRow_);
    errorText->setWordWrap(true);
    bindText(errorText, [](const AppLocalizations& l) { return l.toolsLoadFailed(); });
    styleText(errorText, kit::theme::TextRole::BodyMedium, false, true);
    auto* retry = new QPushButton(errorRow_);
    retry->setObjectName(QStringLiteral("tools-list-retry"));
    retry->setProperty("variant", "text");
    retry->setFlat(true);
    kit::ui::drawFocusRing(retry);
    bindText(retry, [](const AppLocalizations& l) { return l.toolsTryAgain(); });
    connect(retry, &QPushButton::clicked, this, [this] { container_.invalidate(torvelToolsProvider); });
    error->addWidget(errorText, 1);
    error->addWidget(retry);
    column->addWidget(errorRow_);

    auto* strip = new CardStrip(this);
    strip->setObjectName(QStringLiteral("homeToolsList"));
    strip->setFixedHeight(kToolCardHeight + kStripBar);
    // Set before announceCards(). Enter and Space arrive through this handler and clicks through
    // the delegate's, and both end in openRow().
    strip->onOpen = [this](int row) { openRow(row); };
    strip->announceCards();
    list_ = strip;
    // The first function gives a row its identity and the second its texts. The delegate paints
    // straight from item(), so these roles matter to readers other than the painting: the
    // accessible name, and what the tool records as its description.
    model_ = new ToolCardModel([](const TorvelToolItem& item) { return item.id; },
                               [](const TorvelToolItem& item, int role) -> QVariant {
                                   if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                       return item.name;
                                   if (role == Qt::AccessibleDescriptionRole)
                                       return toolCollectLabels(item.collects).join(QStringLiteral(", "));
                                   return {};
                               },
                               {}, list_);
    list_->setModel(model_);
    list_->setItemDelegate(new ToolCardDelegate(
        model_, [this](int row) { openRow(row); }, list_));
    bindText(
        list_, [](const AppLocalizations& l) { return l.toolsTitle(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    // The delegate fetches the translated marker texts while painting, so a new language needs a
    // repaint and no change to the model.
    bindTexts(list_, [this](const AppLocalizations&) { list_->viewport()->update(); });
    column->addWidget(list_);
    subscription_ = container_.watch(torvelToolsProvider, [this](const auto&) { refresh(); });
    refresh();
}

// With a failed load and no list, the error row stands in for heading and cards. Otherwise the
// section is visible only if there are cards: the first load and an empty list both hide it,
// heading included, and show no placeholder.
void HomeToolsSection::refresh() {
    const auto value = container_.read(torvelToolsProvider);
    const auto* list = value.valueOrNull();
    if (value.hasError() && !list) {
        // An earlier pass may have hidden the whole section, and a child cannot appear inside a
        // hidden parent, so the section itself is shown again here.
        setVisible(true);
        header_->hide();
        list_->hide();
        errorRow_->show();
        return;
    }
    errorRow_->hide();
    // Card by card, so a reload keeps the current card, focus and scroll; while one runs the cards stay.
    if (list)
        model_->setItems(std::vector<TorvelToolItem>(list->cbegin(), list->cend()));
    const bool any = model_->count() > 0;
    setVisible(any);
    header_->setVisible(any);
    list_->setVisible(any);
}

// The row may come from a click, a key or an assistive tool, so it is checked once here for all of
// them.
void HomeToolsSection::openRow(int row) {
    if (row < 0 || row >= model_->count())
        return;
    kit::startDetached("home", openTorvelTool(this, container_, nav_, model_->item(row)));
}

// Opens a tool, first asking for consent to what it records where that is needed. The item is
// taken by value: the coroutine keeps its own copy while the sheet is open, and a reload of the
// list cannot change it underneath.
QCoro::Task<void> openTorvelTool(QWidget* context, kit::ProviderContainer& container, HomeNavigation nav,
                                 TorvelToolItem item) {
    // The home screen can go away during either wait. The guarded pointer then turns null, which
    // is why it is tested after each of them before going on.
    QPointer<QWidget> screen(context);
    // A tool without this mark skips the question and is pushed straight away.
    if (item.needsAck) {
        auto asking = showToolAckSheet(context, item.collects, item.name);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !screen)
            co_return;
        auto acknowledging = container.notifier(torvelToolsProvider).acknowledge(item.id);
        const bool saved = co_await std::move(acknowledging);
        if (!screen)
            co_return;
        // The tool opens only after the consent has been stored. If that fails, a message appears
        // and the member can tap the card again.
        if (!saved) {
            kit::ui::showSnackBar(screen, kit::ui::SnackBarOptions{currentLocalizations().toolsAckFailed()});
            co_return;
        }
    }
    // Pushes the tool's page with its name as the extra, which serves as the title: a tool with id
    // "42" opens at "/tools/42". The router is tested here, after the waits, because it may have
    // gone in the meantime.
    if (nav.router && *nav.router)
        kit::startDetached("home", toolRunRoute.push(**nav.router, item.name, QStringLiteral("/tools/") + item.id));
}

// --- Favourites

HomeFavoritesSection::HomeFavoritesSection(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent)
    : QWidget(parent), container_(container), nav_(std::move(nav)) {
    setObjectName(QStringLiteral("homeFavorites"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sectionHeader(
        this, [](const AppLocalizations& l) { return l.homeFavorites(); }, QStringLiteral("homeFavoritesSeeAll"),
        [this] { nav_.go(QStringLiteral("/page")); }));
    auto* strip = new CardStrip(this);
    strip->setObjectName(QStringLiteral("homeFavoritesList"));
    strip->setFixedHeight(kFavoriteCardHeight + kStripBar);
    // The three handlers have to be in place before announceCards(), which looks at the remove
    // handler and its text to decide whether to offer removal.
    strip->onOpen = [this](int row) { openRow(row); };
    strip->onRemove = [this](int row) { removeRow(row); };
    strip->removeText = [] { return currentLocalizations().homeRemoveFavorite(); };
    strip->announceCards();
    list_ = strip;
    // The page id identifies a card and the name is its text. How long ago the page changed is
    // worked out by the delegate while painting and is not among the roles.
    model_ = new FavoriteCardModel([](const PageDto& page) { return page.id; },
                                   [](const PageDto& page, int role) -> QVariant {
                                       if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                           return page.name;
                                       return {};
                                   },
                                   {}, list_);
    list_->setModel(model_);
    list_->setItemDelegate(new FavoriteCardDelegate(
        model_, [this](int row) { openRow(row); }, [this](int row) { removeRow(row); }, list_));
    bindText(
        list_, [](const AppLocalizations& l) { return l.homeFavorites(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    // The times are worded in the language shown.
    bindTexts(list_, [this](const AppLocalizations&) { list_->viewport()->update(); });
    column->addWidget(list_);
    subscription_ = container_.watch(favoritePagesProvider, [this](const auto&) { refresh(); });
    refresh();
}

// Selector boxes are left out, so row numbers count the model's cards and not the entries of the
// provider's list. With no favourites the section disappears together with its heading.
void HomeFavoritesSection::refresh() {
    std::vector<PageDto> pages;
    for (const PageDto& page : container_.read(favoritePagesProvider))
        if (!page.isSelectorBox)
            pages.push_back(page);
    setVisible(!pages.empty());
    // Card by card, so a reload keeps the current card, focus and scroll.
    model_->setItems(std::move(pages));
}

void HomeFavoritesSection::openRow(int row) {
    if (row < 0 || row >= model_->count())
        return;
    nav_.go(QStringLiteral("/page/") + model_->item(row).id);
}

// Changes no card itself: once the favourites provider reports the change, refresh() takes the
// card out. The id is read here, while the row still refers to the card that was pressed.
void HomeFavoritesSection::removeRow(int row) {
    if (row < 0 || row >= model_->count())
        return;
    kit::startDetached("home", toggleFavorite(container_, model_->item(row).id));
}

// Where a card's star is, in the coordinates of the list's viewport. It goes through the same two
// helpers as painting and clicks, so it moves with them when the strip scrolls.
QRect HomeFavoritesSection::starRect(int row) const {
    return starIn(cardIn(list_->visualRect(model_->index(row)), kFavoriteCardWidth, kFavoriteCardHeight));
}

// --- Recent pages

namespace {

constexpr int kRecentIcon = 32;

// Paints a recent page as a row: the page's icon in a tinted square, its name over the time of the
// visit, a chevron, and a divider under every row but the last.
class RecentPageDelegate final : public QStyledItemDelegate {
public:
    RecentPageDelegate(RecentPageModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    // Measures with the fonts paint() uses, or texts would be clipped. The height is the larger of
    // icon and text, plus 20 of padding and 1 for the divider: a name 17 high and a time 14 high
    // make 17 + 2 + 14 = 33 and a row of 54, while a row without a time falls back to the icon's
    // 32 and gets 53.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& t = kit::theme::ThemeManager::instance().current();
        int text = QFontMetrics(nameFont(t)).height();
        if (index.row() >= 0 && index.row() < model_->count() && model_->item(index.row()).viewedAt)
            text += 2 + QFontMetrics(t.font(kit::theme::TextRole::LabelSmall)).height();
        return {option.rect.width(), std::max(kRecentIcon, text) + 20 + 1};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() < 0 || index.row() >= model_->count())
            return;
        const RecentPage& entry = model_->item(index.row());
        const auto& t = kit::theme::ThemeManager::instance().current();
        const auto& c = t.colors;
        // Leaves the bottom pixel line to the divider, so hover fill, content and focus ring stay
        // above it.
        const QRect r = option.rect.adjusted(0, 0, 0, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(r, withAlpha(QColor::fromRgba(c.onSurface), 0.04));
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        auto& icons = kit::ui::IconFont::instance();

        const QColor accent = QColor::fromRgba(t.colors.primary);
        const QRect square(r.left() + 14, r.top() + (r.height() - kRecentIcon) / 2, kRecentIcon, kRecentIcon);
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(accent, 0.12));
        painter->drawRoundedRect(square, kRecentIcon / 4, kRecentIcon / 4);
        const int glyph = kRecentIcon / 2;
        painter->drawPixmap(QRect(square.center() - QPoint(glyph / 2 - 1, glyph / 2 - 1), QSize(glyph, glyph)),
                            icons.pixmap(pageIcon(entry.page, false, false), glyph, accent, ratio));

        const QRect chevron(r.right() - 14 - 16, r.top() + (r.height() - 16) / 2, 16, 16);
        painter->drawPixmap(chevron,
                            icons.pixmap(QStringLiteral("chevron-right"), 16, QColor::fromRgba(c.outline), ratio));

        // With the row starting at 0 the square covers x 14 to 45, so the text begins at 58, 12
        // pixels after it. A row 335 wide puts the chevron at 304 and leaves 304 - 12 - 58 = 234
        // for the text; a very narrow row gives 0 instead of a negative width.
        const int left = square.right() + 13;
        const int width = std::max(0, chevron.left() - 12 - left);
        const QFont name = nameFont(t);
        const QFontMetrics nameMetrics(name);
        const QFont whenFont = t.font(kit::theme::TextRole::LabelSmall);
        const QFontMetrics whenMetrics(whenFont);
        const QString when = entry.viewedAt ? homeRelativeTime(currentLocalizations(), *entry.viewedAt) : QString();
        // Name and time are centred as one block, so a page without a visit time has its name in
        // the middle of the row and not in its upper half.
        const int block = nameMetrics.height() + (entry.viewedAt ? 2 + whenMetrics.height() : 0);
        int y = r.top() + (r.height() - block) / 2;
        painter->setFont(name);
        painter->setPen(QColor::fromRgba(c.onSurface));
        painter->drawText(QRect(left, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(entry.page.name, Qt::ElideRight, width));
        if (entry.viewedAt) {
            y += nameMetrics.height() + 2;
            painter->setFont(whenFont);
            painter->setPen(QColor::fromRgba(c.outline));
            painter->drawText(QRect(left, y, width, whenMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              whenMetrics.elidedText(when, Qt::ElideRight, width));
        }
        // Drawn in the bottom line that sizeHint() reserves. The last row goes without, as the
        // frame of the surrounding box closes the list there.
        if (index.row() + 1 < model_->count())
            painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                              QColor::fromRgba(c.outlineVariant));
        if (option.state & QStyle::State_HasFocus)
            kit::ui::paintItemFocusRing(*painter, r, QColor::fromRgba(c.primary));
        painter->restore();
    }

private:
    // Shared by sizeHint() and paint(), so the measured height and the drawn text cannot drift
    // apart.
    static QFont nameFont(const kit::theme::ThemeData& t) {
        QFont font = t.font(kit::theme::TextRole::LabelLarge);
        font.setBold(true);
        return font;
    }

    RecentPageModel* model_;
};

} // namespace

HomeRecentPagesSection::HomeRecentPagesSection(kit::ProviderContainer& container, HomeNavigation nav, QWidget* parent)
    : QWidget(parent), container_(container), nav_(std::move(nav)) {
    setObjectName(QStringLiteral("homeRecent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sectionHeader(
        this, [](const AppLocalizations& l) { return l.homeRecentPages(); }, QStringLiteral("homeRecentSeeAll"),
        [this] { nav_.go(QStringLiteral("/page")); }));
    // The frame encloses both the list and the text shown when there are no recent pages, so the
    // box stays in place when one gives way to the other.
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("homeRecentBox"));
    bindStyle(box, [box](const kit::theme::ThemeData& t) {
        box->setStyleSheet(QStringLiteral("QFrame#homeRecentBox { border: 1px solid %1; border-radius: 14px; }")
                               .arg(cssOf(QColor::fromRgba(t.colors.outlineVariant))));
    });
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);

    list_ = new QListView(box);
    list_->setObjectName(QStringLiteral("homeRecentList"));
    kit::ui::announceRows(list_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // As tall as its rows: the home screen scrolls, not the list.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
    model_ = new RecentPageModel([](const RecentPage& entry) { return entry.page.id; },
                                 [](const RecentPage& entry, int role) -> QVariant {
                                     if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                         return entry.page.name;
                                     return {};
                                 },
                                 {}, list_);
    list_->setModel(model_);
    list_->setItemDelegate(new RecentPageDelegate(model_, list_));
    // The mouse comes in through clicked() and the keyboard through activated(); both lead to
    // openRow().
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    bindText(
        list_, [](const AppLocalizations& l) { return l.homeRecentPages(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    // A new theme can bring fonts of another height. The list has a fixed height, so it must be
    // measured again or its last row could be cut off.
    bindStyle(list_, [this](const kit::theme::ThemeData&) {
        fitList();
        list_->viewport()->update();
    });
    rows->addWidget(list_);

    empty_ = plainLabel(box, QStringLiteral("homeRecentEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    // Keeps the box from collapsing to one line of text when there is nothing to list.
    empty_->setMinimumHeight(64);
    styleText(empty_, kit::theme::TextRole::BodyMedium, false, true);
    rows->addWidget(empty_);
    column->addWidget(box);
    subscription_ = container_.watch(recentPagesProvider, [this](const auto&) { refresh(); });
    // The empty text is replaced at once, while the visit times are worded during painting and
    // need the repaint.
    bindTexts(this, [this](const AppLocalizations& l) {
        empty_->setText(l.homeNoRecentPages());
        list_->viewport()->update();
    });
    refresh();
}

// Shows the first four entries of the provider's list; mid() returns a shorter list whole.
// fitList() has to come after setItems(), because it counts the rows the model holds by then.
void HomeRecentPagesSection::refresh() {
    const QList<RecentPage> recent = container_.read(recentPagesProvider).mid(0, 4);
    // Row by row, so a reload keeps the focused row.
    model_->setItems(std::vector<RecentPage>(recent.cbegin(), recent.cend()));
    list_->setVisible(!recent.isEmpty());
    empty_->setVisible(recent.isEmpty());
    fitList();
}

// Sets the list to the sum of its rows' heights, asking the delegate the same question the view
// asks. Four rows of 54 make 216 pixels. Rows can differ, as those without a visit time may be
// lower, so multiplying one height would not do. With no rows the height is 0, and refresh() has
// hidden the list in that case.
void HomeRecentPagesSection::fitList() {
    int height = 0;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, list_->width(), 0);
    for (int row = 0; row < model_->count(); ++row)
        height += list_->itemDelegate()->sizeHint(option, model_->index(row)).height();
    list_->setFixedHeight(height);
}

// Clicks and keys deliver a row number, which is checked against the model before the page id is
// read from it.
void HomeRecentPagesSection::openRow(int row) {
    if (row < 0 || row >= model_->count())
        return;
    nav_.go(QStringLiteral("/page/") + model_->item(row).page.id);
}

} // namespace vl
