/*
 * Lists the member's signed-in sessions and ends one of them or all of them. Values of
 * deviceSessionsProvider reach present(), which turns them into cells for the list model or puts a
 * loading or error widget in place of the rows. The delegate paints the cells and reports clicks
 * on the sign-out action; click, activation and context menu all lead to revoke(), which asks,
 * calls the API and invalidates the provider so that a new list comes in. signOutEverywhere() ends
 * this client's own session as well. Size hint, painting and hit test share one row geometry and
 * must change together.
 */
#include "app/shell/devices_pane.h"

#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/meeting_note/sign_out_guard.h"
#include "app/theme/bind_style.h"
#include "app/util/relative_time.h"
#include "app/widgets/fit_list_view.h"
#include "app/widgets/progress_ring.h"
#include "kit/async/detached.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"
#include "kit/ui/settings_pane.h"
#include "kit/ui/snack_bar_host.h"
#include "kit/ui/focus_ring.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// The coroutine holds the shared pointer by value, so the API object stays alive until the request
// has ended.
QCoro::Task<QList<DeviceSessionDto>> loadSessions(std::shared_ptr<SessionApi> api) {
    auto request = api->listSessions();
    co_return co_await std::move(request);
}

QIcon iconOf(const char* name, QRgb color, int size = 20) {
    return kit::ui::IconFont::instance().icon(QString::fromLatin1(name), QColor::fromRgba(color), size);
}

// Cancel closes with no; only the confirm label closes with yes.
QCoro::Task<bool> confirm(QWidget* context, QString message, QString confirmLabel) {
    kit::ui::ConfirmDialogOptions options;
    options.message = std::move(message);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = currentLocalizations().settingsCancel();
    auto dialog = kit::ui::showConfirmDialog(context, std::move(options));
    co_return co_await std::move(dialog);
}

} // namespace

const kit::Provider<kit::AsyncValue<QList<DeviceSessionDto>>> deviceSessionsProvider =
    kit::makeFutureProvider<QList<DeviceSessionDto>>(
        [](kit::Ref ref) { return loadSessions(ref.read(sessionApiProvider)); },
        kit::sessionScoped(QStringLiteral("deviceSessionsProvider"), true));

// The values follow the member order of DeviceCell: id, title, lastSeen, current, mobile. A
// platform other than exactly "mobile" leaves the last one false, and the row then gets the
// monitor icon.
DeviceCell deviceCellFor(const DeviceSessionDto& session) {
    return {session.sessionId, session.displayName(), session.lastSeenAt, session.current,
            session.platform == QStringLiteral("mobile")};
}

// Built anew at each call, in the language of that moment. The size hint, the painting and the
// model's text all call it, so the three agree on whether a row has a second line.
QString deviceSubtitle(const DeviceCell& cell) {
    if (!cell.lastSeen)
        return {};
    const auto& l = currentLocalizations();
    return l.devicesLastActive(relativeTime(l, *cell.lastSeen));
}

// --- Delegate

namespace {
// Left inset only. The right inset is the 12 written out in sizeHint(), signOutRect() and paint().
constexpr int kDeviceRowPadH = 16;
// Applied above and below the content, so a row is at least 10 + 36 + 10 = 56 high, plus 1 where
// it has a divider.
constexpr int kDeviceRowPadV = 10;
constexpr int kDeviceRowTrailingH = 36; // the text button's height the row used to hold

QFont deviceBadgeFont(const kit::theme::ThemeData& theme) { return theme.font(kit::theme::TextRole::LabelSmall); }
} // namespace

// Rows are read straight from this model by row number, not through data roles, so it must be the
// same model the view shows.
DeviceCellDelegate::DeviceCellDelegate(DeviceListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

QSize DeviceCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // An invalid index has row -1; the check keeps item() within the model's range.
    if (index.row() < 0 || index.row() >= model_->count())
        return {};
    const DeviceCell& cell = model_->item(index.row());
    const QFontMetrics title(theme_.font(kit::theme::TextRole::BodyLarge));
    const QFontMetrics subtitle(theme_.font(kit::theme::TextRole::BodySmall));
    const QString seen = deviceSubtitle(cell);
    int text = title.height();
    if (!seen.isEmpty())
        text += 2 + subtitle.height();
    // The first row has no divider, so it is one pixel shorter than an equal row further down.
    const int divider = index.row() > 0 ? 1 : 0;
    // The natural width: what the row needs without cutting its texts.
    const auto& l = currentLocalizations();
    // Must measure as paint() does: the badge in its own font plus 12, the action in the view's
    // font plus 24. A different font or margin here would make the natural width too small or too
    // large.
    const int trailing = cell.current
                             ? QFontMetrics(deviceBadgeFont(theme_)).horizontalAdvance(l.devicesThisDevice()) + 12
                             : QFontMetrics(option.font).horizontalAdvance(l.devicesSignOut()) + 24;
    const int texts = std::max(title.horizontalAdvance(cell.title), subtitle.horizontalAdvance(seen));
    // Left inset, icon, gap, texts, gap, trailing part, right inset: 68 plus the two measured
    // widths. Texts of 150 and an action of 80 give 298.
    const int natural = kDeviceRowPadH + 20 + 12 + texts + 8 + trailing + 12;
    // The row fills a wider view but does not report less than its natural width. For the height,
    // a title of 20 and a subtitle of 16 make 20 + 2 + 16 = 38, which beats 36, so a row with a
    // divider is 1 + 20 + 38 = 59 high.
    return {std::max(option.rect.width(), natural), divider + kDeviceRowPadV * 2 + std::max(text, kDeviceRowTrailingH)};
}

// Both paint() and editorEvent() take the rectangle from here, so the area that reacts is the area
// that was drawn.
QRect DeviceCellDelegate::signOutRect(const QStyleOptionViewItem& option) const {
    const QFontMetrics metrics(option.font);
    const int width = metrics.horizontalAdvance(currentLocalizations().devicesSignOut()) + 24;
    const QRect r = option.rect;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a row from 0 to 399
    // an action 80 wide starts at 399 - 12 - 80 + 1 = 308 and ends at 387, which leaves 12 pixels
    // free.
    return {r.right() - 12 - width + 1, r.top() + (r.height() - kDeviceRowTrailingH) / 2, width, kDeviceRowTrailingH};
}

void DeviceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.row() < 0 || index.row() >= model_->count())
        return;
    const DeviceCell& cell = model_->item(index.row());
    const auto& c = theme_.colors;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect r = option.rect;
    // Uses the extra pixel sizeHint() added. From here on r is the row without its divider, so the
    // tint, the centring and the focus ring leave the line alone.
    if (index.row() > 0) {
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), QColor::fromRgba(c.outline));
        r.setTop(r.top() + 1);
    }
    // The group draws the background; a row tints only under the pointer or when selected.
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
        painter->fillRect(r, QColor::fromRgba(c.surfaceContainerHigh));

    const kit::theme::TextStyle& titleStyle = theme_.textStyle(kit::theme::TextRole::BodyLarge);
    const kit::theme::TextStyle& subtitleStyle = theme_.textStyle(kit::theme::TextRole::BodySmall);
    int left = r.left() + kDeviceRowPadH;
    // Rendered for the pixel ratio of the device being painted on, so the icon stays sharp on a
    // scaled screen while still taking 20 logical pixels.
    const QPixmap icon =
        kit::ui::IconFont::instance().pixmap(cell.mobile ? QStringLiteral("smartphone") : QStringLiteral("monitor"), 20,
                                             QColor::fromRgba(c.onSurface), painter->device()->devicePixelRatioF());
    painter->drawPixmap(left, r.top() + (r.height() - 20) / 2, icon);
    left += 20 + 12;

    // Trailing: the badge on this device, the sign-out action on the others.
    int right = r.right() - 12;
    if (cell.current) {
        const QFont font = deviceBadgeFont(theme_);
        const QFontMetrics metrics(font);
        const QString text = currentLocalizations().devicesThisDevice();
        const int width = metrics.horizontalAdvance(text) + 12;
        const QRect pill(right - width + 1, r.top() + (r.height() - metrics.height() - 2) / 2, width,
                         metrics.height() + 2);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(c.primary));
        painter->drawRoundedRect(pill, 4, 4);
        painter->setFont(font);
        painter->setPen(QColor::fromRgba(c.onPrimary));
        painter->drawText(pill, Qt::AlignCenter, text);
        // The text may run up to 8 pixels before the trailing part; both branches set this limit.
        right = pill.left() - 8;
    } else {
        // signOutRect() expects the rectangle below the divider; editorEvent() prepares its copy
        // in the same way.
        QStyleOptionViewItem at = option;
        at.rect = r;
        const QRect action = signOutRect(at);
        // The font signOutRect() and sizeHint() measured with, so the label fits its rectangle.
        painter->setFont(option.font);
        painter->setPen(QColor::fromRgba(c.primary));
        painter->drawText(action, Qt::AlignCenter, currentLocalizations().devicesSignOut());
        right = action.left() - 8;
    }

    // In a very narrow row the trailing part can reach past the start of the text; the width then
    // stops at 0 instead of going negative. In the row from 0 to 399 with its action at 308, the
    // text runs from 48 to 300, which is 252.
    const int width = std::max(0, right - left);
    const QFont titleFont = titleStyle.font();
    const QFont subtitleFont = subtitleStyle.font();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const QString subtitle = deviceSubtitle(cell);
    // Title and subtitle are centred as one block; without a subtitle the title alone sits in the
    // middle.
    const int block = titleMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    int y = r.top() + (r.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(QColor::fromRgba(titleStyle.color));
    const auto fitted = [](const QFontMetrics& metrics, const QString& text, int room) {
        return metrics.horizontalAdvance(text) <= room ? text : metrics.elidedText(text, Qt::ElideRight, room);
    };
    painter->drawText(QRect(left, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      fitted(titleMetrics, cell.title, width));
    if (!subtitle.isEmpty()) {
        y += titleMetrics.height() + 2;
        painter->setFont(subtitleFont);
        painter->setPen(QColor::fromRgba(subtitleStyle.color));
        painter->drawText(QRect(left, y, width, subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          fitted(subtitleMetrics, subtitle, width));
    }
    // Painted last, so that neither the tint nor the texts cover the ring.
    if (option.state & QStyle::State_HasFocus)
        kit::ui::paintItemFocusRing(*painter, r, QColor::fromRgba(c.primary));
    painter->restore();
}

bool DeviceCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease && index.row() >= 0 && index.row() < model_->count()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const DeviceCell& cell = model_->item(index.row());
        QStyleOptionViewItem at = option;
        // Same shift as in paint(). In a row 57 high the action is drawn at 1 + (56 - 36) / 2 =
        // 11; without the shift the hit area would start at (57 - 36) / 2 = 10.
        if (index.row() > 0)
            at.rect.setTop(at.rect.top() + 1);
        // The row of this device is left out because signOutRect() would give a rectangle there
        // too, over the badge. The mouse position and option.rect are both in viewport
        // coordinates, so they compare directly.
        if (mouse->button() == Qt::LeftButton && !cell.current &&
            signOutRect(at).contains(mouse->position().toPoint())) {
            emit signOutClicked(cell.id);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// --- Pane

DevicesPane::DevicesPane(kit::ProviderContainer& container, std::function<QCoro::Task<void>()> signOut, QWidget* parent)
    : QWidget(parent), container_(container), signOut_(std::move(signOut)) {
    setObjectName(QStringLiteral("devicesPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new kit::ui::SettingsPane({}, this);
    layout->addWidget(pane_);
    bindText(
        pane_, [](const AppLocalizations& l) { return l.settingsSecurity(); },
        [pane = pane_](const QString& text) { pane->setTitle(text); });

    auto* section = kit::ui::makePlainLabel({}, this);
    section->setObjectName(QStringLiteral("settingsSectionTitle"));
    section->setProperty("textRole", "labelLarge");
    bindText(section, [](const AppLocalizations& l) { return l.devicesSection(); });
    pane_->addWidget(section);

    auto* list = new QWidget(this);
    list->setObjectName(QStringLiteral("devicesList"));
    // Holds the lasting rowsFace_ and, while there is no list to show, the passing listFace_ put
    // in by showFace().
    listLayout_ = new QVBoxLayout(list);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    pane_->addWidget(list);
    pane_->addSpacing(16);

    // The rows stay one view across reloads, so focus, selection and the pane's scroll position stay.
    auto* group = new kit::ui::SettingsGroup(list);
    group->setObjectName(QStringLiteral("settingsGroup"));
    list_ = new FitListView(group);
    list_->setObjectName(QStringLiteral("devicesRows"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    model_ = new DeviceListModel([](const DeviceCell& cell) { return cell.id; },
                                 [](const DeviceCell& cell, int role) -> QVariant {
                                     // The delegate paints from the cell itself, so the model only
                                     // has to serve text, which is also what assistive tools read.
                                     if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
                                         return {};
                                     const auto& l = currentLocalizations();
                                     QStringList parts{cell.title};
                                     if (const QString seen = deviceSubtitle(cell); !seen.isEmpty())
                                         parts << seen;
                                     // Stands for the badge or action that is only painted. The
                                     // current device without a last-seen time reads "Laptop, This
                                     // device".
                                     parts << (cell.current ? l.devicesThisDevice() : l.devicesSignOut());
                                     return parts.join(QStringLiteral(", "));
                                 },
                                 {}, list_);
    // Setting a model or a delegate on a view does not hand over ownership; as the delegate's
    // parent, list_ deletes it.
    delegate_ = new DeviceCellDelegate(model_, list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    group->addRow(list_);
    bindText(
        list_, [](const AppLocalizations& l) { return l.devicesSection(); },
        [this](const QString& text) { list_->setAccessibleName(text); });
    bindStyle(list_, [this](const kit::theme::ThemeData& theme) {
        // The delegate paints from its own copy of the theme, so the copy is renewed before the
        // repaint is requested.
        delegate_->setTheme(theme);
        list_->setStyleSheet(QStringLiteral("QListView#devicesRows { background: transparent; border: none; }"));
        list_->viewport()->update();
    });
    // Relative times and labels are painted: a language switch repaints them.
    bindTexts(list_, [this](const AppLocalizations&) {
        list_->updateGeometry(); // the rows' natural width follows the language
        list_->doItemsLayout();
        list_->viewport()->update();
    });
    connect(delegate_, &DeviceCellDelegate::signOutClicked, this,
            [this](const QString& id) { kit::startDetached("settings", revoke(id)); });
    // Activation can hit any row, this device's too, so it goes through askRevoke(), which filters
    // that row out. The delegate's signal has already done so.
    connect(list_, &QListView::activated, this, [this](const QModelIndex& index) { askRevoke(index.row()); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid() || model_->item(index.row()).current)
            return;
        auto* menu = new QMenu(list_);
        // popup() returns at once and leaves the menu open, so the menu has to delete itself when
        // it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The id is copied, not the row number: a reload while the menu is open may put another
        // session in that row.
        const QString id = model_->item(index.row()).id;
        connect(menu->addAction(currentLocalizations().devicesSignOut()), &QAction::triggered, this,
                [this, id] { kit::startDetached("settings", revoke(id)); });
        // A scroll area reports the requested position in viewport coordinates, so it is the
        // viewport that maps it to the screen.
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    rowsFace_ = group;
    // Stays hidden until present() receives a list with at least one session.
    rowsFace_->hide();
    listLayout_->addWidget(rowsFace_);

    auto* everywhere = kit::ui::makeCompactButton({}, this);
    everywhere->setObjectName(QStringLiteral("devicesSignOutEverywhere"));
    bindText(everywhere, [](const AppLocalizations& l) { return l.devicesSignOutEverywhere(); });
    bindStyle(everywhere, [everywhere](const kit::theme::ThemeData& theme) {
        everywhere->setIcon(iconOf("log-out", theme.colors.error, 18));
        everywhere->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.colors.error).name()));
    });
    pane_->addWidget(everywhere, Qt::AlignLeft);
    connect(everywhere, &QPushButton::clicked, this, [this] { kit::startDetached("settings", signOutEverywhere()); });

    // Comes last because present() uses model_, rowsFace_ and listLayout_, which must exist before
    // the listener can run.
    subscription_ = container_.listen(
        deviceSessionsProvider,
        [this](const kit::AsyncValue<QList<DeviceSessionDto>>*, const kit::AsyncValue<QList<DeviceSessionDto>>& value) {
            present(value);
        },
        true);
}

// Members are destroyed in reverse order, so guard_ goes first and subscription_ next; the child
// widgets follow later, in the QWidget destructor.
DevicesPane::~DevicesPane() = default;

void DevicesPane::askRevoke(int row) {
    if (row < 0 || row >= model_->count() || model_->item(row).current)
        return;
    kit::startDetached("settings", revoke(model_->item(row).id));
}

// Replaces the loading or error widget; null only removes it. At most one such widget is current
// at a time.
void DevicesPane::showFace(QWidget* face) {
    if (listFace_) {
        listFace_->hide();
        // Deletion waits for the event loop because the retry button inside the old face may still
        // be emitting the click that led here. Hiding it first takes it off the screen at once.
        listFace_->deleteLater();
        listFace_ = nullptr;
    }
    if (face) {
        listFace_ = face;
        // Faces are created without a parent; adding one to the layout gives it to the list
        // widget, which then owns it.
        listLayout_->addWidget(face);
    }
}

void DevicesPane::present(const kit::AsyncValue<QList<DeviceSessionDto>>& value) {
    // A reload keeps showing the rows it had until the new list arrives.
    if (const QList<DeviceSessionDto>* sessions = value.valueOrNull()) {
        showFace(nullptr);
        std::vector<DeviceCell> cells;
        cells.reserve(std::size_t(sessions->size()));
        for (const auto& session : *sessions)
            cells.push_back(deviceCellFor(session));
        // Even an empty list is set, so rows of sessions that are gone do not linger in the hidden
        // view.
        model_->setItems(std::move(cells));
        // No rows when the list is empty: the group is not shown at all.
        rowsFace_->setVisible(!sessions->isEmpty());
        return;
    }
    // Only reached without a list to show. That case was handled above, which is why the first
    // callback below is empty.
    rowsFace_->hide();
    value.when([](const QList<DeviceSessionDto>&) {},
               [this](const std::exception_ptr&) {
                   auto* group = new kit::ui::SettingsGroup;
                   group->setProperty("face", QStringLiteral("devicesError"));
                   auto* row = new kit::ui::SettingsRow({});
                   row->setObjectName(QStringLiteral("devicesError"));
                   bindText(row->titleLabel(), [](const AppLocalizations& l) { return l.devicesLoadError(); });
                   // When the font has no such glyph the row simply stays without an icon.
                   if (auto code = kit::ui::IconFont::instance().codePoint(QStringLiteral("circle-alert")))
                       row->setLeadingIcon(*code);
                   auto* retry = new QPushButton;
                   retry->setObjectName(QStringLiteral("devicesRetry"));
                   retry->setProperty("variant", "text");
                   bindText(retry, [](const AppLocalizations& l) { return l.devicesRetry(); });
                   // Nothing is redrawn here: the provider loads again and its new state comes
                   // back through the listener to present().
                   connect(retry, &QPushButton::clicked, this,
                           [this] { container_.invalidate(deviceSessionsProvider); });
                   row->setTrailing(retry);
                   group->addRow(row);
                   showFace(group);
               },
               [this] {
                   auto* box = new QWidget;
                   box->setObjectName(QStringLiteral("devicesLoading"));
                   auto* boxLayout = new QHBoxLayout(box);
                   boxLayout->setContentsMargins(24, 24, 24, 24);
                   auto* ring = new ProgressRing(24, 2.5, box);
                   bindStyle(ring, [ring](const kit::theme::ThemeData& theme) {
                       ring->setColor(QColor::fromRgba(theme.colors.primary));
                   });
                   boxLayout->addWidget(ring, 0, Qt::AlignCenter);
                   showFace(box);
               });
}

QCoro::Task<void> DevicesPane::revoke(QString sessionId) {
    // Taken before the first wait. The pane may be destroyed during any co_await, so the token is
    // checked before members are used again.
    const kit::LifeToken alive = guard_.token();
    // Used only up to the question. After a wait the localizations are fetched again, since the
    // language may have changed meanwhile.
    const auto& l = currentLocalizations();
    auto asked = confirm(this, l.devicesSignOutQuestion(), l.devicesSignOut());
    const bool yes = co_await std::move(asked);
    if (!yes || !alive)
        co_return;
    auto api = container_.read(sessionApiProvider);
    bool failed = false;
    try {
        auto request = api->revokeSession(sessionId);
        co_await std::move(request);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] signing a device out failed:" << error.what();
        failed = true;
    }
    if (!alive)
        co_return;
    if (failed)
        kit::ui::showSnackBar(QPointer<QWidget>(this), {currentLocalizations().devicesSignOutFailed(), 4000});
    // Also done after a failure. No row is taken out locally; it disappears only when the newly
    // loaded list no longer has it.
    container_.invalidate(deviceSessionsProvider);
}

// Asks first, then ends all sessions through the API, reports a failure, and finally signs this
// client out whether or not the request succeeded.
QCoro::Task<void> DevicesPane::signOutEverywhere() {
    const kit::LifeToken alive = guard_.token();
    auto signOut = signOut_; // this client signs out even when the pane is gone by then
    const auto& l = currentLocalizations();
    // This device signs out too: audio of a recording that exists only in memory would be lost.
    SignOutQuestion question;
    question.options.message = l.devicesSignOutEverywhereMessage();
    question.options.confirmLabel = l.devicesSignOutEverywhere();
    question.options.cancelLabel = l.settingsCancel();
    question.warningBelow = true;
    auto asked = askBeforeSignOut(this, std::move(question));
    const bool yes = co_await std::move(asked);
    // If the pane went away while the question was open, even a yes ends here and nothing is
    // signed out. Once the request has been sent there is no such early return.
    if (!yes || !alive)
        co_return;
    auto api = container_.read(sessionApiProvider);
    // The failure is carried out of the handler in a flag because C++ does not allow co_await
    // inside a catch block, and the notice below has to be awaited.
    bool failed = false;
    try {
        auto request = api->logoutAll();
        co_await std::move(request);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[settings] signing out everywhere failed:" << error.what();
        failed = true;
    }
    // The other devices may still be signed in: say so before this one signs out, so the member does
    // not leave believing they are all safe.
    if (failed && alive) {
        const auto& now = currentLocalizations();
        auto notice = kit::ui::showNoticeDialog(this, now.devicesSignOutEverywhereFailed(), now.devicesOk());
        // Signing out starts only after the notice has been closed, so it cannot take the notice
        // off the screen unread.
        co_await std::move(notice);
    }
    // The pane may be gone by now, so nothing here touches a member. The local copy also keeps the
    // callable, with whatever it captured, alive while its task runs.
    auto ending = signOut();
    co_await std::move(ending);
}

} // namespace vl
