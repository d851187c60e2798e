/*
 * Lists permission groups as cards that can be read but not edited, or shows a web-only notice in
 * their place. present() reads the auth and permission providers, chooses between loading, error,
 * notice and list, and has permissionGroupCell() turn each group into finished texts. The model
 * holds these cells and the delegate draws them: sizeHint() measures a card and paint() fills it,
 * so their fonts, gaps and chip placement must stay in step. Changes of either provider lead back
 * to present(), and pulling the list asks the permission controller for a refresh.
 */
#include "app/screens/me/settings/permission_settings_screen.h"

#include "app/l10n/bind_text.h"
#include "app/company/permission_controller.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/settings/settings_ui.h"
#include "app/auth/auth_controller.h"
#include "app/theme/bind_style.h"
#include "app/widgets/fit_list_view.h"
#include "app/widgets/pull_to_refresh.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/icon_font.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

// Resolves all texts once, so measuring and painting need no localizations.
PermissionGroupCell permissionGroupCell(const PermissionGroupDto& group, const AppLocalizations& l) {
    PermissionGroupCell cell;
    cell.id = group.id;
    cell.name = group.name;
    // There is room for one chip: a group that is both default and system shows as default.
    if (group.isDefault || group.isSystem)
        cell.chip = group.isDefault ? l.cfgDefault() : l.cfgSystem();
    cell.count = l.cfgPermissionCount(int(group.permissions.size()));
    for (const QString& key : group.permissions)
        cell.permissions << permissionKeyLabel(l, key);
    // Filled only for a group without permissions; the delegate and the accessible text decide by
    // the empty list, not by this text.
    if (group.permissions.isEmpty())
        cell.none = l.cfgNoPermissions();
    return cell;
}

namespace {

// Pixel measures shared by sizeHint() and paint(). The gap below a card is part of its row's
// height, so a change here moves both.
constexpr int kGroupGap = 8;
constexpr int kGroupPadH = 14;
constexpr int kGroupPadV = 12;
constexpr int kGroupSpacing = 6;
constexpr int kGroupChipGap = 6;
constexpr int kGroupNameWidth = 260; // longer names are cut, the whole name stays in the accessible text

struct GroupFonts {
    QFont name;
    QFont small;
    QFont chip;
};

// The chip font comes from the view's own font and the other two from the theme. Both delegate
// methods pass option.font, which keeps measured and painted sizes equal.
GroupFonts groupFonts(const kit::theme::ThemeData& theme, const QFont& base) {
    QFont chip = base;
    chip.setPixelSize(11);
    return {settings::rowFont(theme, kit::theme::TextRole::BodyMedium, 14, 600),
            settings::rowFont(theme, kit::theme::TextRole::BodySmall, 12), chip};
}

// Adds 8 pixels left and right and 2 above and below, the margins drawChip() takes off again for
// its text. A text 40 wide and 14 high gives a chip of 56 by 18.
QSize chipSize(const QFontMetrics& metrics, const QString& text) {
    return {metrics.horizontalAdvance(text) + 16, metrics.height() + 4};
}

// Places the chips left to right, wrapping at `width`; returns their rectangles from (0, 0).
QList<QRect> placeChips(const QStringList& chips, const QFontMetrics& metrics, int width) {
    // x and y are the corner of the next chip, line the height of the tallest one on the current
    // line. With width 100 and chips 40, 50 and 30 wide and 18 high, the first two go to x 0 and
    // 46; x is then 102, so the third wraps to (0, 24).
    QList<QRect> out;
    int x = 0;
    int y = 0;
    int line = 0;
    for (const QString& text : chips) {
        const QSize size = chipSize(metrics, text);
        // Without the test for x > 0 a first chip wider than the card would wrap too and leave a
        // gap of 6 pixels above it.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + kGroupChipGap;
            line = 0;
        }
        // The rectangle is cut to the width but x moves on by the full size, so the chip after a
        // cut one starts a new line.
        out.append(QRect(QPoint(x, y), QSize(std::min(size.width(), width), size.height())));
        x += size.width() + kGroupChipGap;
        line = std::max(line, size.height());
    }
    return out;
}

// Width left for chips inside a card: the border of 1 and the padding of 14 go off on both sides,
// so 360 leaves 330. An option without a width falls back to the view's viewport, and the result
// is never negative.
int groupInnerWidth(const QStyleOptionViewItem& option) {
    int width = option.rect.width();
    if (width <= 0)
        if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
            width = view->viewport()->width();
    return std::max(0, width - 2 - kGroupPadH * 2);
}

} // namespace

// Keeps a plain pointer to the model and reads cells by row instead of through data(), so the view
// must show this very model and not a proxy of it.
PermissionGroupDelegate::PermissionGroupDelegate(PermissionGroupModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

// Adds up the same parts from top to bottom as paint() draws. A head of 20, a count line of 14 and
// one line of chips of 18 make 20 + 6 + 14 + 6 + 18 = 64; border and padding bring it to 90, and
// the gap to 98 unless the card is the last.
QSize PermissionGroupDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return {};
    const PermissionGroupCell& cell = model_->item(index.row());
    const GroupFonts fonts = groupFonts(theme_, option.font);
    const QFontMetrics chipMetrics(fonts.chip);
    // The head is as high as the taller of name and chip; the 4 is the vertical margin from
    // chipSize().
    int height = std::max(QFontMetrics(fonts.name).height(), cell.chip.isEmpty() ? 0 : chipMetrics.height() + 4);
    height += kGroupSpacing + QFontMetrics(fonts.small).height() + kGroupSpacing;
    if (cell.permissions.isEmpty()) {
        height += QFontMetrics(fonts.small).height();
    } else {
        const QList<QRect> chips = placeChips(cell.permissions, chipMetrics, groupInnerWidth(option));
        // back() exists because this branch has at least one permission, and it lies on the lowest
        // line. QRect::bottom() is the last row inside the rectangle, hence the + 1.
        height += chips.back().bottom() + 1;
    }
    const bool last = index.row() == model_->count() - 1;
    return {option.rect.width(), 2 + kGroupPadV * 2 + height + (last ? 0 : kGroupGap)};
}

// Draws the head with name and chip, then the count, then the permission chips or the text for
// none, with y moving down by the steps that sizeHint() added.
void PermissionGroupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const PermissionGroupCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    const bool last = index.row() == model_->count() - 1;
    // Takes the gap off the card again, so the space between cards stays unpainted; the last row
    // was measured without one.
    const QRect card = option.rect.adjusted(0, 0, 0, last ? 0 : -kGroupGap);
    painter->save();
    settings::paintRowCard(*painter, card, theme_, option);
    // Leaves the same width as groupInnerWidth(), so the chips wrap here just as they were
    // measured.
    const QRect inner = card.adjusted(1 + kGroupPadH, 1 + kGroupPadV, -1 - kGroupPadH, -1 - kGroupPadV);
    const GroupFonts fonts = groupFonts(theme_, option.font);
    const QFontMetrics nameMetrics(fonts.name);
    const QFontMetrics smallMetrics(fonts.small);
    const QFontMetrics chipMetrics(fonts.chip);
    painter->setRenderHint(QPainter::Antialiasing);
    // Changes the painter's font, pen and brush, so text drawn after a chip has to set its own, as
    // the name does below.
    const auto drawChip = [&](const QRect& rect, const QString& text) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(c.secondaryContainer));
        painter->drawRoundedRect(rect, 6, 6);
        painter->setFont(fonts.chip);
        painter->setPen(QColor::fromRgba(c.onSecondaryContainer));
        // Only a chip cut to the card's width elides: measuring a fitting one again may round it short.
        const bool fits = chipMetrics.horizontalAdvance(text) <= rect.width() - 16;
        painter->drawText(rect.adjusted(8, 2, -8, -2), Qt::AlignCenter,
                          fits ? text : chipMetrics.elidedText(text, Qt::ElideRight, rect.width() - 16));
    };

    const int head = std::max(nameMetrics.height(), cell.chip.isEmpty() ? 0 : chipMetrics.height() + 4);
    int nameRight = inner.right();
    if (!cell.chip.isEmpty()) {
        const QSize size = chipSize(chipMetrics, cell.chip);
        // QRect::right() is the last column inside, so the + 1 puts the chip flush with the edge:
        // with right at 344 and a width of 56 it runs from 289 to 344. Vertically it is centred in
        // the head.
        const QRect chip(inner.right() - size.width() + 1, inner.top() + (head - size.height()) / 2, size.width(),
                         size.height());
        drawChip(chip, cell.chip);
        nameRight = chip.left() - 8;
    }
    // The name is cut at 260 pixels or at the chip, whichever comes first: 330 free pixels still
    // give 260, while 200 give 200. The outer max() keeps a very narrow card from yielding a
    // negative width.
    const int nameWidth = std::min(kGroupNameWidth, std::max(0, nameRight - inner.left()));
    painter->setFont(fonts.name);
    painter->setPen(QColor::fromRgba(c.onSurface));
    painter->drawText(QRect(inner.left(), inner.top(), std::max(0, nameRight - inner.left()), head),
                      Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(cell.name, Qt::ElideRight, nameWidth));
    int y = inner.top() + head + kGroupSpacing;
    painter->setFont(fonts.small);
    painter->setPen(QColor::fromRgba(c.outline));
    painter->drawText(QRect(inner.left(), y, inner.width(), smallMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      cell.count);
    y += smallMetrics.height() + kGroupSpacing;
    if (cell.permissions.isEmpty()) {
        // Uses the small font and outline colour still set from the count line.
        painter->drawText(QRect(inner.left(), y, inner.width(), smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, cell.none);
    } else {
        const QList<QRect> chips = placeChips(cell.permissions, chipMetrics, inner.width());
        // placeChips() returns one rectangle for each text in the same order, so one index serves
        // both lists; translated() moves them from (0, 0) to their place in the card.
        for (int i = 0; i < chips.size(); ++i)
            drawChip(chips[i].translated(inner.left(), y), cell.permissions[i]);
    }
    painter->restore();
}

// Builds the web-only notice and the list as two pages of one stack, wraps the stack in the status
// view, and subscribes last, because present() uses all of these widgets.
PermissionSettingsScreen::PermissionSettingsScreen(kit::ProviderContainer& container, std::function<void()> back,
                                                   QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("permissionSettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new settings::SettingsPage(
        QStringLiteral("permissions"), [](const AppLocalizations& l) { return l.cfgPermissionManagement(); },
        std::move(back), this);
    layout->addWidget(page);
    // Handed to the status view, where nobody awaits the task, so it runs detached; the pull
    // gesture further down returns the task instead.
    auto refresh = [this] {
        kit::startDetached("permission", container_.notifier(permissionControllerProvider).refresh());
    };

    auto* data = new QStackedWidget;
    webOnly_ = new QWidget(data);
    webOnly_->setObjectName(QStringLiteral("permissionsWebOnly"));
    auto* webLayout = new QVBoxLayout(webOnly_);
    webLayout->addStretch(1);
    auto* lock = new QLabel(webOnly_);
    lock->setFixedSize(40, 40);
    // The colour is baked into the pixmap, so the icon is made inside the style binding and not
    // once.
    bindStyle(lock, [lock](const kit::theme::ThemeData& theme) {
        lock->setPixmap(kit::ui::IconFont::instance().pixmap(
            QStringLiteral("lock"), 40, QColor::fromRgba(theme.colors.outline), lock->devicePixelRatioF()));
    });
    webLayout->addWidget(lock, 0, Qt::AlignHCenter);
    auto* webText = settings::makeText(QStringLiteral("permissionsWebOnlyText"), "bodyMedium", "onSurface", webOnly_);
    webText->setAlignment(Qt::AlignCenter);
    bindText(webText, [](const AppLocalizations& l) { return l.cfgPermissionsWebOnly(); });
    webLayout->addWidget(webText);
    webLayout->addStretch(1);
    data->addWidget(webOnly_);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    adminNotice_ = settings::makeNotice(
        QStringLiteral("permission-admin-mode-notice"),
        [](const AppLocalizations& l) { return l.cfgAdminModeNotice(); }, content);
    column->addWidget(adminNotice_);
    column->addWidget(settings::makeNotice(
        QStringLiteral("permissionViewOnlyNotice"), [](const AppLocalizations& l) { return l.cfgGroupsViewOnly(); },
        content));
    // One view across reloads: the focused row, its selection and the scroll position stay.
    groups_ = new FitListView(content);
    groups_->setObjectName(QStringLiteral("permissionGroups"));
    // The group id is the key of a cell. The second function serves only the display and
    // accessible roles, both with one line: name, chip if there is one, count, then the
    // permissions or the text for none. The delegate does not use it for painting.
    model_ = new PermissionGroupModel([](const PermissionGroupCell& cell) { return cell.id; },
                                      [](const PermissionGroupCell& cell, int role) -> QVariant {
                                          if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
                                              return {};
                                          QStringList parts{cell.name};
                                          if (!cell.chip.isEmpty())
                                              parts << cell.chip;
                                          parts << cell.count;
                                          if (!cell.permissions.isEmpty())
                                              parts << cell.permissions.join(QStringLiteral(", "));
                                          else
                                              parts << cell.none;
                                          return parts.join(QStringLiteral(", "));
                                      },
                                      {}, groups_);
    delegate_ = new PermissionGroupDelegate(model_, groups_);
    groups_->setModel(model_);
    groups_->setItemDelegate(delegate_);
    bindText(
        groups_, [](const AppLocalizations& l) { return l.cfgPermissionManagement(); },
        [this](const QString& text) { groups_->setAccessibleName(text); });
    bindStyle(groups_, [this](const kit::theme::ThemeData& theme) {
        delegate_->setTheme(theme);
        groups_->setStyleSheet(QStringLiteral("QListView#permissionGroups { background: transparent; border: none; }"));
        // Another theme can mean other fonts and so other row heights: the rows are laid out again
        // after the delegate has its theme, and then repainted.
        groups_->doItemsLayout();
        groups_->viewport()->update();
    });
    column->addWidget(groups_);
    empty_ = settings::makeText(QStringLiteral("permissionsEmpty"), "bodyMedium", "outline", content, 14);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(120);
    bindText(empty_, [](const AppLocalizations& l) { return l.cfgNoGroups(); });
    column->addWidget(empty_);
    column->addStretch(1);
    auto* scroll = me::makePageScroll(data, QStringLiteral("permissionsList"));
    scroll->setWidget(content);
    // The web-only view offers no refresh: only the list can be pulled.
    list_ = new PullToRefresh(
        scroll, [this] { return container_.notifier(permissionControllerProvider).refresh(); }, data);
    data->addWidget(list_);
    status_ = new settings::StatusStack(QStringLiteral("permissions"), data, refresh, page);
    page->body()->addWidget(status_);

    // Both listeners ignore the values they are given, and present() reads the two providers
    // itself, so a change of either one draws from the current state of both.
    permissions_ = container_.listen(
        permissionControllerProvider,
        [this](const kit::AsyncValue<PermissionState>*, const kit::AsyncValue<PermissionState>&) { present(); }, false);
    session_ = container_.listen(
        authControllerProvider,
        [this](const kit::AsyncValue<AuthState>*, const kit::AsyncValue<AuthState>&) { present(); }, false);
    // The cells hold finished texts, so new localizations have to go through present() to build
    // them again.
    bindTexts(this, [this](const AppLocalizations&) { present(); });
}

PermissionSettingsScreen::~PermissionSettingsScreen() = default;

// A value that is already there wins over a running reload or a later error: loading and error
// views appear only when there is nothing to show, and a refresh does not blank the list.
void PermissionSettingsScreen::present() {
    // Stays false without an account or when the read throws; then only the admin notice is
    // missing, and the groups are still shown.
    bool allAdmin = false;
    try {
        const auto auth = container_.read(authControllerProvider);
        if (const AuthState* state = auth.valueOrNull(); state && state->account)
            allAdmin = state->account->accessPolicy.allAdmin;
    } catch (...) {}
    kit::AsyncValue<PermissionState> value;
    try {
        value = container_.read(permissionControllerProvider);
    } catch (...) {
        // A throwing read becomes an error value, so it ends in the same log line and error view
        // as a failed load.
        value = kit::AsyncValue<PermissionState>::error(std::current_exception());
    }
    const auto& l = currentLocalizations();
    if (value.isLoading() && !value.hasValue()) {
        status_->showLoading();
        return;
    }
    if (!value.hasValue()) {
        qWarning().noquote() << "[permission] load failure:" << value.errorText();
        status_->showError(l.cfgGroupsLoadFailed());
        return;
    }
    const PermissionState& state = value.value();
    // The stack is not kept as a member: adding webOnly_ as a page made the stack its parent. The
    // cast holds only while webOnly_ stays a direct page of that QStackedWidget.
    auto* data = static_cast<QStackedWidget*>(webOnly_->parentWidget());
    // Returns before the model is touched, so cells from an earlier list stay in it behind the
    // notice.
    if (state.webOnly) {
        data->setCurrentWidget(webOnly_);
        status_->showData();
        return;
    }
    data->setCurrentWidget(list_);
    adminNotice_->setVisible(allAdmin);
    std::vector<PermissionGroupCell> cells;
    cells.reserve(std::size_t(state.groups.size()));
    for (const PermissionGroupDto& group : state.groups)
        cells.push_back(permissionGroupCell(group, l));
    model_->setItems(std::move(cells));
    // The list and the empty text exclude each other, both decided by the same test on the groups.
    groups_->setVisible(!state.groups.isEmpty());
    empty_->setVisible(state.groups.isEmpty());
    status_->showData();
}

} // namespace vl
