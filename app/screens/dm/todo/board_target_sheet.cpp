/*
 * Turns a to-do suggestion into a new table row through three steps: choose a page, choose one of
 * its boards, then fill a short form. The step is derived from two optional fields, so each action
 * changes those fields, calls a render method and, where data is needed, starts a detached
 * coroutine that stores its answer and renders again. The coroutines keep what they need in their
 * own frame and test a life token, and where a newer choice may have replaced theirs also the
 * current id, before touching the sheet. Rendering also decides where the keyboard focus goes when
 * widgets are rebuilt.
 */
#include "app/screens/dm/todo/board_target_sheet.h"

#include "app/api/board_views_api.h"
#include "app/api/create_in_doubt.h"
#include "app/api/error_messages.h"
#include "app/api/page_content_api.h"
#include "app/api/write_outcome.h"
#include "app/api/write_shapes.h"
#include "app/board/cells/board_save_messages.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/todo/todo_widgets.h"
#include "app/page_list/page_controller.h"
#include "app/state/user_preference_controller.h"
#include "app/util/date_format.h"
#include "app/theme/bind_style.h"
#include "app/widgets/busy_button.h"
#include "app/widgets/progress_ring.h"
#include "app/writes/create_doubts.h"
#include "kit/async/detached.h"
#include "kit/state/provider_container.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/dialogs.h"
#include "kit/ui/focus_ring.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/accessible_role.h"

#include <QApplication>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vl {

using todo_ui::elidedLabel;
using todo_ui::iconLabel;
using todo_ui::roleLabel;

namespace {

// --- the app's source: the session's page list, the data tables, page layouts and preferences

class ContainerBoardTargetSource final : public BoardTargetSource {
public:
    // The container is kept by reference, so it has to outlive this source. The sheet's coroutines
    // hold shared pointers to the source, which means it can live longer than the sheet that was
    // given it.
    explicit ContainerBoardTargetSource(kit::ProviderContainer& container) : container_(container) {}

    QCoro::Task<QList<PageDto>> pages() override {
        auto future = container_.future(pageControllerProvider);
        co_return co_await std::move(future);
    }
    QCoro::Task<QList<DataTableDto>> tables() override {
        // The shared pointer sits in the coroutine's frame, so the API object stays alive until
        // the awaited call ends, whatever the container does with its own copy meanwhile.
        std::shared_ptr<BoardViewsApi> api = container_.read(boardViewsApiProvider);
        auto call = api->groups();
        co_return co_await std::move(call);
    }
    QCoro::Task<PageLayoutContentDto> layout(QString pageId) override {
        std::shared_ptr<PageContentApi> api = container_.read(pageContentApiProvider);
        auto call = api->getLayout(pageId);
        co_return co_await std::move(call);
    }
    QCoro::Task<ViewerMetaDto> meta(std::int64_t tableId) override {
        std::shared_ptr<PageContentApi> api = container_.read(pageContentApiProvider);
        auto call = api->getViewerMeta(tableId);
        co_return co_await std::move(call);
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId, QList<CellValue> cells) override {
        std::shared_ptr<PageContentApi> api = container_.read(pageContentApiProvider);
        auto call = api->addRowWithCells(tableId, cells);
        co_return co_await std::move(call);
    }
    QCoro::Task<ViewerRowsDto> newestRows(std::int64_t tableId, std::int64_t limit, std::int64_t offset) override {
        std::shared_ptr<BoardViewsApi> api = container_.read(boardViewsApiProvider);
        auto call = api->newestRows(tableId, limit, offset);
        co_return co_await std::move(call);
    }
    std::shared_ptr<CreateDoubts> doubts() override { return createDoubts(container_); }
    // Gives none both when the preferences have no value yet and when the key was never set; a
    // caller can't tell the two apart. A sheet opened before the preferences have loaded therefore
    // starts without a remembered board and catches up through watchRemembered().
    std::optional<QString> rememberedText() const override {
        const auto prefs = container_.read(userPreferenceControllerProvider);
        const UserPreferences* values = prefs.valueOrNull();
        if (!values)
            return std::nullopt;
        const auto found = values->constFind(QString::fromLatin1(kChatTodoBoardKey));
        if (found == values->constEnd())
            return std::nullopt;
        return *found;
    }
    // The write is detached, so the caller neither waits for it nor hears of its failure here. By
    // then the row already exists, and the stored text is just a convenience for the next time.
    void remember(QString encoded) override {
        kit::startDetached("chat_todo", container_.notifier(userPreferenceControllerProvider)
                                            .setKey(QString::fromLatin1(kChatTodoBoardKey), encoded));
    }
    // The new value is not handed on: the callback is a bare signal, and the listener reads
    // rememberedText() again. The watch belongs to the returned subscription, which the sheet
    // keeps as a member.
    kit::Subscription watchRemembered(std::function<void()> changed) override {
        return container_.watch(userPreferenceControllerProvider,
                                [changed](const kit::AsyncValue<UserPreferences>&) { changed(); });
    }

private:
    kit::ProviderContainer& container_;
};

// Shared by pickerRow(), PageRowDelegate and the form, so that their left edges line up. The
// trailing icon of a row is inset 4 less, by 16.
constexpr int kHorizontalPadding = 20;

// Takes out and disposes of the widgets placed directly in the layout. A nested layout would lose
// its item here but its widgets would stay behind, so put only widgets into the layouts that are
// cleared this way.
void clearLayout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once; deleted later, as it may be the button whose click led here.
            widget->hide();
            // Without a parent the widget is no longer found by findChildren(). This matters
            // because the rebuilt back arrow and retry button carry the same object names as the
            // ones they replace, and the focus code looks them up by name.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands over the item, which the layout no longer frees. Deleting the item does
        // not delete the widget it pointed to.
        delete item;
    }
}

// A row of a picker list: icon, one or two lines, a trailing icon.
QPushButton* pickerRow(const QString& objectName, const QString& icon, const QString& text,
                       const std::optional<QString>& second, const QString& trailing, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setProperty("variant", "text");
    row->setCursor(Qt::PointingHandCursor);
    // The visible text sits in child labels and the button's own text stays empty, so a screen
    // reader needs the name set here, for example "Tasks, Home" for a row with a second line.
    row->setAccessibleName(second ? text + QStringLiteral(", ") + *second : text);
    // The same 56 and 48 pixels as PageRowDelegate::sizeHint() uses; change both together or the
    // two kinds of row will differ in height.
    row->setMinimumHeight(second ? 56 : 48);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kHorizontalPadding, 6, kHorizontalPadding - 4, 6);
    line->setSpacing(12);
    auto* lead = iconLabel(icon, 20, &kit::theme::ColorScheme::onSurfaceVariant, row);
    // The labels lie on top of the button. Letting the mouse through them keeps the whole row
    // clickable and its hover state unbroken.
    lead->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(lead);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* name = elidedLabel(row);
    name->setProperty("textRole", "bodyLarge");
    name->setFullText(text);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    if (second) {
        auto* parentName = elidedLabel(row);
        parentName->setProperty("textRole", "bodySmall");
        parentName->setFullText(*second);
        parentName->setAttribute(Qt::WA_TransparentForMouseEvents);
        bindStyle(parentName, [parentName](const kit::theme::ThemeData& t) {
            parentName->setStyleSheet(
                QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
        });
        texts->addWidget(parentName);
    }
    line->addLayout(texts, 1);
    // The icon's name doubles as a flag: "history" marks the remembered choice, and gives the icon
    // the primary colour and its own object name. Another trailing icon is treated as a plain
    // chevron.
    auto* tail = iconLabel(trailing, 18,
                           trailing == QLatin1String("history") ? &kit::theme::ColorScheme::primary
                                                                : &kit::theme::ColorScheme::onSurfaceVariant,
                           row);
    tail->setObjectName(trailing == QLatin1String("history") ? QStringLiteral("rememberedMark")
                                                             : QStringLiteral("chevron"));
    tail->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(tail);
    kit::ui::drawFocusRing(row);
    return row;
}

// Paints a page row as pickerRow lays one out: icon, name over the parent's name, then the trailing mark.
class PageRowDelegate final : public QStyledItemDelegate {
public:
    // The delegate reads whole rows from the model instead of going through data() roles, since
    // the remembered mark has no role. It does not own the model; both are children of the list
    // view.
    PageRowDelegate(BoardTargetPageModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

    // A row is tall when its page has a parent name. An index outside the model counts as a
    // one-line row instead of being looked up.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool twoLines =
            index.row() >= 0 && index.row() < model_->count() && model_->item(index.row()).parentName.has_value();
        return {option.rect.width(), twoLines ? 56 : 48};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() < 0 || index.row() >= model_->count())
            return;
        const BoardTargetPageRow& row = model_->item(index.row());
        const auto& t = kit::theme::ThemeManager::instance().current();
        const auto& c = t.colors;
        const QRect r = option.rect;
        // Comes after the early return for a bad index, so each save() is matched by the restore()
        // at the end. A return added in between would leave the painter's state changed for the
        // rows that follow.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(r, QColor::fromRgba(c.surfaceContainerLow));
        // The icons are drawn at the device's pixel ratio so that they stay sharp on a scaled
        // display; without a device the ratio is taken as 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        auto& icons = kit::ui::IconFont::instance();
        const QRect lead(r.left() + kHorizontalPadding, r.top() + (r.height() - 20) / 2, 20, 20);
        painter->drawPixmap(lead,
                            icons.pixmap(QStringLiteral("file-text"), 20, QColor::fromRgba(c.onSurfaceVariant), ratio));
        const QRect tail(r.right() - (kHorizontalPadding - 4) - 18, r.top() + (r.height() - 18) / 2, 18, 18);
        painter->drawPixmap(
            tail, row.remembered
                      ? icons.pixmap(QStringLiteral("history"), 18, QColor::fromRgba(c.primary), ratio)
                      : icons.pixmap(QStringLiteral("chevron-right"), 18, QColor::fromRgba(c.onSurfaceVariant), ratio));
        // QRect::right() is one less than the real edge, hence 13 for a gap of 12. In a row
        // starting at 0 the icon covers 20 to 39 and the text starts at 52, which is 20 + 20 + 12
        // as in pickerRow().
        const int left = lead.right() + 13;
        // In a row 400 wide the trailing icon starts at 399 - 16 - 18 = 365, which leaves 365 - 12
        // - 52 = 301 for the text. In a very narrow view the difference would go negative, so it
        // is held at 0.
        const int width = std::max(0, tail.left() - 12 - left);
        const QFont nameFont = t.font(kit::theme::TextRole::BodyLarge);
        const QFontMetrics nameMetrics(nameFont);
        const QFont parentFont = t.font(kit::theme::TextRole::BodySmall);
        const QFontMetrics parentMetrics(parentFont);
        // The one or two lines are centred as a block. With line heights of 24 and 16 in a row of
        // 56, the name starts 8 below the top and the parent's name 24 below that.
        const int block = nameMetrics.height() + (row.parentName ? parentMetrics.height() : 0);
        int y = r.top() + (r.height() - block) / 2;
        painter->setFont(nameFont);
        painter->setPen(QColor::fromRgba(c.onSurface));
        painter->drawText(QRect(left, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(row.page.name, Qt::ElideRight, width));
        if (row.parentName) {
            y += nameMetrics.height();
            painter->setFont(parentFont);
            painter->setPen(QColor::fromRgba(c.onSurfaceVariant));
            painter->drawText(QRect(left, y, width, parentMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                              parentMetrics.elidedText(*row.parentName, Qt::ElideRight, width));
        }
        if (option.state & QStyle::State_HasFocus)
            kit::ui::paintItemFocusRing(*painter, r, QColor::fromRgba(c.primary));
        painter->restore();
    }

private:
    BoardTargetPageModel* model_;
};

// The text is set once and not bound to the language. The callers build this label anew on each
// render, and the constructor makes a change of language render the sheet, which is what keeps the
// text current.
QLabel* centredText(const QString& text, QWidget* parent) {
    auto* label = roleLabel("bodyMedium", parent);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 32, 24, 32);
    return label;
}

// Surrounding blanks are dropped. Missing text, text that is no ISO date and an impossible day
// such as 2024-02-30 all give none, so a bad suggestion opens the form without a date and raises
// no error.
std::optional<QDate> parseDueDate(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QDate date = QDate::fromString(text->trimmed(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Accepts one or two digits for the hour and exactly two for the minute: " 9:05 " gives 09:05,
// "9:5" fails the pattern, and "24:00" or "12:60" match it but fail the range check. Missing text
// is read as empty and doesn't match either.
std::optional<QTime> parseDueTime(const std::optional<QString>& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s*$"));
    const auto match = pattern.match(text.value_or(QString()));
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute >= 60)
        return std::nullopt;
    return QTime(hour, minute);
}

QString rethrownText(const std::exception_ptr& error) { return errorMessage(currentLocalizations(), error); }

} // namespace

// The returned source refers to the container without owning it, so the container must stay alive
// for as long as anyone holds the source.
std::shared_ptr<BoardTargetSource> boardTargetSource(kit::ProviderContainer& container) {
    return std::make_shared<ContainerBoardTargetSource>(container);
}

// Builds the widgets of all three steps once; later renders fill or rebuild parts of them. The
// language binding, the watch on the preferences and the first load come last, because each leads
// to render(), which touches widgets from every step.
BoardTargetSheet::BoardTargetSheet(std::shared_ptr<BoardTargetSource> source, TodoSuggestionDto suggestion,
                                   QList<BoardAssignee> assignees, std::function<void()> onAdded, QWidget* parent)
    : QWidget(parent),
      source_(std::move(source)),
      suggestion_(std::move(suggestion)),
      assignees_(std::move(assignees)),
      onAdded_(std::move(onAdded)) {
    setObjectName(QStringLiteral("boardTargetSheet"));
    // A time is read only when there is a valid date, so a suggestion with a time alone starts
    // with neither. clearDate() and the disabled time button keep to the same rule later on.
    date_ = parseDueDate(suggestion_.dueDate);
    if (date_)
        time_ = parseDueTime(suggestion_.dueTime);
    // The suggested assignee is taken only if that user is among the candidates. Otherwise the id
    // stays empty and the form starts on its "no assignee" entry, so no unknown user ends up in a
    // cell.
    if (suggestion_.assigneeUserId)
        for (const auto& candidate : assignees_)
            if (candidate.userId == *suggestion_.assigneeUserId)
                assigneeId_ = candidate.userId;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    steps_ = new QStackedWidget(this);
    column->addWidget(steps_);

    // Step 1: the page picker.
    pagesStep_ = new QWidget(steps_);
    auto* pages = new QVBoxLayout(pagesStep_);
    pages->setContentsMargins(0, 4, 0, 0);
    pages->setSpacing(8);
    auto* pagesTitle = roleLabel("titleMedium", pagesStep_);
    pagesTitle->setContentsMargins(kHorizontalPadding, 0, kHorizontalPadding, 0);
    bindText(pagesTitle, [](const AppLocalizations& l) { return l.boardTargetChoosePage(); });
    pages->addWidget(pagesTitle);
    search_ = new QLineEdit(pagesStep_);
    search_->setObjectName(QStringLiteral("boardTargetPageSearch"));
    search_->setClearButtonEnabled(true);
    bindText(
        search_, [](const AppLocalizations& l) { return l.boardTargetSearchPages(); },
        [this](const QString& text) {
            search_->setPlaceholderText(text);
            search_->setAccessibleName(text);
        });
    bindStyle(search_, [this](const kit::theme::ThemeData& t) {
        search_->addAction(kit::ui::IconFont::instance().icon(QStringLiteral("search"),
                                                              QColor::fromRgba(t.colors.onSurfaceVariant), 16),
                           QLineEdit::LeadingPosition);
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kHorizontalPadding, 0, kHorizontalPadding, 0);
    searchRow->addWidget(search_);
    pages->addLayout(searchRow);
    // Typing filters the pages already loaded, so no request is made. Calling renderPages()
    // directly instead of render() also leaves the focus handling alone, and the cursor stays in
    // the field.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        renderPages();
    });
    // Errors, progress and the empty text; the pages themselves are a list that updates row by row.
    pagesMessage_ = new QWidget(pagesStep_);
    pagesBody_ = new QVBoxLayout(pagesMessage_);
    pagesBody_->setContentsMargins(0, 0, 0, 0);
    pagesBody_->setSpacing(0);
    pagesBody_->setAlignment(Qt::AlignTop);
    pages->addWidget(pagesMessage_, 1);
    pageList_ = new QListView(pagesStep_);
    pageList_->setObjectName(QStringLiteral("boardTargetPages"));
    kit::ui::announceRows(pageList_);
    pageList_->setFrameShape(QFrame::NoFrame);
    pageList_->setMouseTracking(true);
    pageList_->setSelectionMode(QAbstractItemView::NoSelection);
    pageList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The first function gives the row its identity, the page id. The second serves the view's
    // type-ahead search, which uses the display role, and screen readers; the visible row is
    // painted by the delegate from the item itself.
    pageModel_ = new BoardTargetPageModel(
        [](const BoardTargetPageRow& row) { return row.page.id; },
        [](const BoardTargetPageRow& row, int role) -> QVariant {
            if (role == Qt::DisplayRole)
                return row.page.name;
            if (role == Qt::AccessibleTextRole)
                return row.parentName ? row.page.name + QStringLiteral(", ") + *row.parentName : row.page.name;
            return {};
        },
        {}, pageList_);
    pageList_->setModel(pageModel_);
    pageList_->setItemDelegate(new PageRowDelegate(pageModel_, pageList_));
    // The page is copied out of the model before it is opened, so that nothing depends on a row
    // which a later setItems() may replace. The range check covers an invalid index, whose row is
    // -1.
    const auto openRow = [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < pageModel_->count()) {
            const PageDto page = pageModel_->item(index.row()).page;
            openPage(page);
        }
    };
    connect(pageList_, &QListView::clicked, this, openRow);
    connect(pageList_, &QListView::activated, this, openRow);
    bindText(
        pageList_, [](const AppLocalizations& l) { return l.boardTargetChoosePage(); },
        [this](const QString& text) { pageList_->setAccessibleName(text); });
    bindStyle(pageList_, [this](const kit::theme::ThemeData&) {
        pageList_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; outline: none; }"));
        pageList_->viewport()->update();
    });
    pages->addWidget(pageList_, 1);
    steps_->addWidget(pagesStep_);

    // Step 2: the boards of the opened page.
    boardsStep_ = new QWidget(steps_);
    boardsBody_ = new QVBoxLayout(boardsStep_);
    boardsBody_->setContentsMargins(0, 0, 0, 0);
    boardsBody_->setSpacing(0);
    boardsBody_->setAlignment(Qt::AlignTop);
    steps_->addWidget(boardsStep_);

    // Step 3: the row form.
    formStep_ = new QWidget(steps_);
    auto* form = new QVBoxLayout(formStep_);
    form->setContentsMargins(0, 0, 0, 12);
    form->setSpacing(8);
    formHeader_ = new QVBoxLayout;
    form->addLayout(formHeader_);
    // The order of the pages in this stack matters: loading view 0, error host 1, form 2.
    // renderForm() selects the form by its index 2, so a page inserted before it would show the
    // wrong view.
    formBody_ = new QStackedWidget(formStep_);
    form->addWidget(formBody_, 1);
    formLoading_ = progressView(formBody_);
    formBody_->addWidget(formLoading_);
    formErrorHost_ = new QWidget(formBody_);
    // The layout installs itself on the host through its parent argument. renderForm() fetches it
    // again with layout() and casts it to QVBoxLayout, so its type must not change here alone.
    new QVBoxLayout(formErrorHost_);
    formBody_->addWidget(formErrorHost_);

    auto* formScroll = new QScrollArea(formBody_);
    formScroll->setObjectName(QStringLiteral("boardTargetForm"));
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setWidgetResizable(true);
    // Tab goes to the fields themselves, and the area follows to each; the area is no stop of its own.
    formScroll->setFocusPolicy(Qt::NoFocus);
    // The signal belongs to the whole application, so focus changes elsewhere arrive too and are
    // filtered out. With the scroll area as the context object, the connection ends when the area
    // is destroyed.
    connect(qApp, &QApplication::focusChanged, formScroll, [formScroll](QWidget*, QWidget* now) {
        if (now && formScroll->widget() && formScroll->widget()->isAncestorOf(now))
            formScroll->ensureWidgetVisible(now);
    });
    bindText(
        formScroll, [](const AppLocalizations& l) { return l.boardTargetForm(); },
        [formScroll](const QString& text) { formScroll->setAccessibleName(text); });
    // Has no parent until setWidget() below gives it to the scroll area. That call comes after the
    // column is filled.
    auto* fields = new QWidget;
    auto* fieldsColumn = new QVBoxLayout(fields);
    fieldsColumn->setContentsMargins(kHorizontalPadding, 4, kHorizontalPadding, 4);
    fieldsColumn->setSpacing(6);
    saveErrorLabel_ = roleLabel("bodyMedium", fields);
    saveErrorLabel_->setObjectName(QStringLiteral("boardTargetSaveError"));
    saveErrorLabel_->setWordWrap(true);
    bindStyle(saveErrorLabel_, [this](const kit::theme::ThemeData& t) {
        saveErrorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.error).name()));
    });
    fieldsColumn->addWidget(saveErrorLabel_);

    // This helper and columnPicker capture the constructor's locals by reference and may be called
    // only within it. The bindings they create outlive the constructor, so those capture the label
    // or box pointer by value.
    const auto sectionLabel = [&](LocalizedText text) {
        auto* label = roleLabel("labelLarge", fields);
        bindText(label, std::move(text));
        bindStyle(label, [label](const kit::theme::ThemeData& t) {
            label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurface).name()));
        });
        label->setContentsMargins(0, 8, 0, 0);
        fieldsColumn->addWidget(label);
    };
    // Builds an empty, labelled box; the entries come from fillColumnPicker() at each render,
    // because the columns are not known until a board is picked.
    const auto columnPicker = [&](const char* name) {
        auto* box = new QComboBox(fields);
        box->setObjectName(QString::fromLatin1(name));
        auto* row = new QHBoxLayout;
        auto* label = roleLabel("bodySmall", fields);
        bindText(label, [](const AppLocalizations& l) { return l.boardTargetColumn(); });
        bindText(
            box, [](const AppLocalizations& l) { return l.boardTargetColumn(); },
            [box](const QString& text) { box->setAccessibleName(text); });
        label->setBuddy(box);
        row->addWidget(label);
        row->addWidget(box, 1);
        fieldsColumn->addLayout(row);
        kit::ui::drawFocusRing(box);
        return box;
    };

    sectionLabel([](const AppLocalizations& l) { return l.boardTargetTitle(); });
    title_ = new QPlainTextEdit(fields);
    title_->setObjectName(QStringLiteral("boardTargetTitle"));
    // Tab moves on to the next control instead of typing a tab character, so the form can be
    // walked through by keyboard.
    title_->setTabChangesFocus(true);
    title_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    title_->setPlainText(suggestion_.title);
    // Room for two lines plus 16 pixels for frame and margins: a line spacing of 20 gives a height
    // of 56. The text handler below holds the text to the same two lines.
    title_->setFixedHeight(title_->fontMetrics().lineSpacing() * 2 + 16);
    bindText(
        title_, [](const AppLocalizations& l) { return l.boardTargetTitle(); },
        [this](const QString& text) { title_->setAccessibleName(text); });
    // The title has to trigger a render because cells() reads it, and whether there are any cells
    // decides if the add button is enabled.
    connect(title_, &QPlainTextEdit::textChanged, this, [this] {
        // At most two lines.
        const QString text = title_->toPlainText();
        if (text.count(QLatin1Char('\n')) > 1) {
            QStringList lines = text.split(QLatin1Char('\n'));
            // Setting the text fires textChanged again from within this handler. "a\nb\nc" has two
            // line breaks and becomes "a\nb"; the inner call finds one break and renders the form,
            // and the outer one returns without doing so twice. The cursor is then moved to the
            // end, as setPlainText() puts it at the start.
            title_->setPlainText(lines.mid(0, 2).join(QLatin1Char('\n')));
            title_->moveCursor(QTextCursor::End);
            return;
        }
        if (!rendering_)
            renderForm();
    });
    fieldsColumn->addWidget(title_);
    titleColumn_ = columnPicker("boardTargetTitleColumn");

    sectionLabel([](const AppLocalizations& l) { return l.boardTargetDate(); });
    auto* dateRow = new QHBoxLayout;
    dateButton_ = new QPushButton(fields);
    dateButton_->setObjectName(QStringLiteral("boardTargetDate"));
    dateButton_->setProperty("variant", "outlined");
    todo_ui::bindButtonIcon(dateButton_, QStringLiteral("calendar"), &kit::theme::ColorScheme::onSurfaceVariant);
    timeButton_ = new QPushButton(fields);
    timeButton_->setObjectName(QStringLiteral("boardTargetTime"));
    timeButton_->setProperty("variant", "outlined");
    todo_ui::bindButtonIcon(timeButton_, QStringLiteral("clock"), &kit::theme::ColorScheme::onSurfaceVariant);
    clearDate_ = new QPushButton(fields);
    clearDate_->setObjectName(QStringLiteral("boardTargetClearDate"));
    clearDate_->setProperty("variant", "text");
    todo_ui::bindButtonIcon(clearDate_, QStringLiteral("x"), &kit::theme::ColorScheme::onSurfaceVariant);
    bindText(
        clearDate_, [](const AppLocalizations& l) { return l.boardTargetClearDate(); },
        [this](const QString& text) {
            clearDate_->setToolTip(text);
            clearDate_->setAccessibleName(text);
        });
    for (auto* b : {dateButton_, timeButton_, clearDate_})
        kit::ui::drawFocusRing(b);
    connect(dateButton_, &QPushButton::clicked, this, [this] { pickDate(); });
    connect(timeButton_, &QPushButton::clicked, this, [this] { pickTime(); });
    connect(clearDate_, &QPushButton::clicked, this, [this] { clearDate(); });
    dateRow->addWidget(dateButton_, 1);
    dateRow->addWidget(timeButton_);
    dateRow->addWidget(clearDate_);
    fieldsColumn->addLayout(dateRow);
    dateColumn_ = columnPicker("boardTargetDateColumn");

    sectionLabel([](const AppLocalizations& l) { return l.boardTargetAssignee(); });
    assignee_ = new QComboBox(fields);
    assignee_->setObjectName(QStringLiteral("boardTargetAssignee"));
    bindText(
        assignee_, [](const AppLocalizations& l) { return l.boardTargetAssignee(); },
        [this](const QString& text) { assignee_->setAccessibleName(text); });
    kit::ui::drawFocusRing(assignee_);
    fieldsColumn->addWidget(assignee_);
    assigneeColumn_ = columnPicker("boardTargetAssigneeColumn");
    fieldsColumn->addStretch(1);
    formScroll->setWidget(fields);
    formBody_->addWidget(formScroll);

    // activated comes only from the user's own choice, not from setCurrentIndex(), so refilling
    // the box in renderForm() does not lead back here.
    connect(assignee_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = assignee_->itemData(index);
        // The "no assignee" entry carries an empty QVariant, which turns into an empty id; the
        // other entries carry the user id.
        assigneeId_ = value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
        renderForm();
    });
    // One handler serves the three column boxes, with a pointer to member saying which part of the
    // mapping to write. The "don't add" entry stores BoardMapping::kNone, so a deliberate refusal
    // is a value of its own and differs from an unset field.
    const auto bindPicker = [this](QComboBox* box, std::optional<std::int64_t> BoardMapping::*field) {
        connect(box, &QComboBox::activated, this, [this, box, field](int index) {
            mapping_.*field = box->itemData(index).toLongLong();
            renderForm();
        });
    };
    bindPicker(titleColumn_, &BoardMapping::title);
    bindPicker(dateColumn_, &BoardMapping::date);
    bindPicker(assigneeColumn_, &BoardMapping::assignee);

    add_ = new BusyButton(formStep_);
    add_->setObjectName(QStringLiteral("boardTargetAdd"));
    add_->setProperty("variant", "filled");
    add_->setMinimumHeight(44);
    bindText(add_, [](const AppLocalizations& l) { return l.boardTargetAdd(); });
    bindStyle(add_, [this](const kit::theme::ThemeData& t) {
        add_->setColors(QColor::fromRgba(t.colors.primary), QColor::fromRgba(t.colors.onPrimary));
    });
    connect(add_, &QPushButton::clicked, this, [this] { save(); });
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(kHorizontalPadding, 0, kHorizontalPadding, 0);
    footer->addWidget(add_);
    noFillable_ = roleLabel("bodySmall", formStep_);
    noFillable_->setObjectName(QStringLiteral("boardTargetNoFillable"));
    noFillable_->setAlignment(Qt::AlignCenter);
    noFillable_->setWordWrap(true);
    bindText(noFillable_, [](const AppLocalizations& l) { return l.boardTargetNoFillable(); });
    footer->addWidget(noFillable_);
    form->addLayout(footer);
    steps_->addWidget(formStep_);

    // Some texts are set directly from the current language: error messages, empty texts, the date
    // and the "don't add" entry. They follow a change of language only because this binding
    // renders the sheet again.
    bindTexts(this, [this](const AppLocalizations&) { render(); });
    // The preferences may arrive or change after the pages are shown; rendering again moves the
    // remembered page to the front and updates the marks. Dropping the returned subscription would
    // end the watch.
    remembered_ = source_->watchRemembered([this] { render(); });
    loadGroups();
}

BoardTargetSheet::~BoardTargetSheet() = default;

// The step is never stored, it follows from the two fields. The table is tested first because
// page_ stays set while the form is open, which is also what lets back() return to the boards just
// by clearing table_. shownStep_ merely records what the last render showed.
BoardTargetSheet::Step BoardTargetSheet::step() const {
    if (table_)
        return Step::form;
    if (page_)
        return Step::boards;
    return Step::pages;
}

std::optional<BoardTargetMemory> BoardTargetSheet::memory() const {
    return BoardTargetMemory::decode(source_->rememberedText());
}

// The same list decides whether the add button is enabled and is sent by runSave(), so the two
// can't disagree. Before the columns are loaded an empty column list is passed on. If the chosen
// assignee is not among the candidates, both id and name are left out.
QList<CellValue> BoardTargetSheet::cells() const {
    std::optional<QString> id;
    std::optional<QString> name;
    for (const auto& candidate : assignees_)
        if (assigneeId_ && candidate.userId == *assigneeId_) {
            id = candidate.userId;
            name = candidate.name;
        }
    const std::optional<QString> time =
        time_ ? std::optional<QString>(hhmm(time_->hour(), time_->minute())) : std::nullopt;
    return buildCells(id, name, columns_.value_or(QList<BoardColumn>()), date_, mapping_, time, title_->toPlainText());
}

// False while the columns are still unknown, so the hint doesn't flash up during loading or beside
// an error. For a table with no columns at all none_of is true and the hint shows.
bool BoardTargetSheet::noFillableColumns() const {
    if (!columns_)
        return false;
    return std::none_of(columns_->begin(), columns_->end(),
                        [](const BoardColumn& c) { return c.isTitle() || c.isDate() || c.isUser(); });
}

void BoardTargetSheet::chooseDate(const QDate& date) {
    date_ = date;
    renderForm();
}

void BoardTargetSheet::chooseTime(const QTime& time) {
    time_ = time;
    renderForm();
}

void BoardTargetSheet::clearDate() {
    // The time goes with the date, as a time alone is never offered: its button is disabled while
    // there is no date.
    date_.reset();
    time_.reset();
    renderForm();
}

// --- loading

void BoardTargetSheet::loadGroups() {
    // Everything from an earlier attempt is dropped before rendering. renderPages() tests the
    // error first, so without the reset a retry would go on showing the old message instead of the
    // progress ring.
    pages_.reset();
    tables_.reset();
    loadError_ = nullptr;
    render();
    kit::startDetached("chat_todo", runLoadGroups(guard_.token()));
}

QCoro::Task<void> BoardTargetSheet::runLoadGroups(kit::LifeToken token) {
    // A copy in the coroutine's frame: the sheet may be destroyed during an await, and the
    // requests must not lose their source with it.
    std::shared_ptr<BoardTargetSource> source = source_;
    std::exception_ptr pagesError;
    std::exception_ptr tablesError;
    QList<PageDto> pages;
    QList<DataTableDto> tables;
    // Both requests run together; the page list's failure wins.
    auto pagesCall = source->pages();
    auto tablesCall = source->tables();
    // Each await has its own try block, so the tables call is still awaited after the pages call
    // has failed. If both fail, the pages error is the one shown.
    try {
        pages = co_await std::move(pagesCall);
    } catch (...) {
        pagesError = std::current_exception();
    }
    try {
        tables = co_await std::move(tablesCall);
    } catch (...) {
        tablesError = std::current_exception();
    }
    // From here on members are used, so the token is tested first: the sheet may have been closed
    // while the answers were on their way.
    if (!token)
        co_return;
    // On failure neither list is stored, even if one arrived. The pages step thus never shows
    // pages whose tables are unknown, and a retry fetches both again.
    if (pagesError || tablesError) {
        loadError_ = pagesError ? pagesError : tablesError;
    } else {
        pages_ = pages;
        tables_ = tables;
    }
    render();
}

void BoardTargetSheet::openPage(const PageDto& page) {
    // The argument may belong to the handler of a retry button that render() takes out of the
    // sheet a few lines below. It stays valid for the coroutine call only because clearLayout()
    // defers the deletion.
    page_ = page;
    boards_.reset();
    pageError_ = nullptr;
    render();
    kit::startDetached("chat_todo", runOpenPage(page, guard_.token()));
}

// The page is taken by value, since a coroutine copies its parameters into its frame; a reference
// could be gone after the first suspension.
QCoro::Task<void> BoardTargetSheet::runOpenPage(PageDto page, kit::LifeToken token) {
    std::shared_ptr<BoardTargetSource> source = source_;
    try {
        auto call = source->layout(page.id);
        const PageLayoutContentDto layout = co_await std::move(call);
        // An answer counts only for the page still open. If the member opens A, goes back and
        // opens B, the late layout of A finds B's id here and is dropped. The failure path below
        // makes the same test, so an old error can't cover a new page either.
        if (!token || !page_ || page_->id != page.id)
            co_return;
        boards_ = pageBoards(page, layout.widgets, tables_.value_or(QList<DataTableDto>()));
        render();
        // A single board leaves nothing to choose, so its form opens at once. renderBoards() shows
        // progress for this case, and back() skips the boards step for the same reason.
        if (boards_->size() == 1)
            pick(boards_->first());
    } catch (...) {
        if (!token || !page_ || page_->id != page.id)
            co_return;
        pageError_ = std::current_exception();
        render();
    }
}

void BoardTargetSheet::closePage() {
    // Only the state of the opened page is cleared. The loaded lists and the search text remain,
    // so the page list is back at once without a request.
    page_.reset();
    boards_.reset();
    pageError_ = nullptr;
    render();
}

void BoardTargetSheet::pick(const PageBoard& board) {
    // Setting the table is what moves the sheet to the form step. The title, date, time and
    // assignee are left as they are, so what the member has typed survives a change of board.
    table_ = board.table;
    tableLabel_ = board.label;
    columns_.reset();
    columnsError_ = nullptr;
    saveError_ = nullptr;
    render();
    kit::startDetached("chat_todo", runPick(board, guard_.token()));
}

QCoro::Task<void> BoardTargetSheet::runPick(PageBoard board, kit::LifeToken token) {
    std::shared_ptr<BoardTargetSource> source = source_;
    const std::int64_t tableId = board.table.dataTableId;
    try {
        auto call = source->meta(tableId);
        const ViewerMetaDto meta = co_await std::move(call);
        // The member may have gone back and picked another table during the request; columns of
        // the earlier one must not be put under the new form.
        if (!token || !table_ || table_->dataTableId != tableId)
            co_return;
        QList<BoardColumn> columns;
        for (const auto& column : meta.columns)
            columns.append(BoardColumn::fromViewerColumn(column));
        columns_ = columns;
        // The remembered column ids mean something only in the table they were saved for. With
        // table 7 remembered and table 9 picked, restoreMapping() gets none and has only the
        // columns to go by.
        const auto remembered = memory();
        mapping_ = restoreMapping(columns, remembered && remembered->tableId == tableId
                                               ? std::optional<BoardMapping>(remembered->mapping)
                                               : std::nullopt);
        render();
    } catch (...) {
        if (!token || !table_ || table_->dataTableId != tableId)
            co_return;
        columnsError_ = std::current_exception();
        render();
    }
}

void BoardTargetSheet::back() {
    // The form's state goes first, so that step() no longer answers form when render() or
    // closePage() runs below.
    table_.reset();
    tableLabel_.reset();
    columns_.reset();
    columnsError_ = nullptr;
    saveError_ = nullptr;
    // A page with a single board would choose it again at once: go back to the page list instead.
    if (!boards_ || boards_->size() <= 1) {
        closePage();
        return;
    }
    render();
}

void BoardTargetSheet::save() {
    // A second click while a save is running does nothing. The flag is set before the coroutine
    // starts, so there is no moment in which two saves could both get through.
    if (!table_ || saving_)
        return;
    saving_ = true;
    saveError_ = nullptr;
    // Tells showBoardTargetSheet() to mark the overlay as busy. runSave() sends the opposite
    // signal when it ends without a saved row and the sheet still exists.
    emit savingChanged(true);
    render();
    kit::startDetached("chat_todo", runSave(guard_.token()));
}

namespace {

// Adds the row; a refusal in the answer is thrown.
QCoro::Task<std::int64_t> addTodoRow(std::shared_ptr<BoardTargetSource> source, std::int64_t tableId,
                                     QList<CellValue> cells) {
    auto call = source->addRow(tableId, cells);
    const ViewerAddRowResponseDto answer = co_await std::move(call);
    // A refusal arrives as a normal answer. Throwing it gives the caller a single path for
    // failures, with the server's code and text kept for the message.
    if (!answer.success)
        throw ViewerSaveRejected(answer.errorCode, answer.error);
    // A success without a row id yields 0. runSave() looks at the outcome and not at this number.
    co_return answer.field.value_or(0);
}

// Asked before a to-do whose earlier add may have made its row is added again.
QCoro::Task<bool> askAddAgain(QPointer<QWidget> sheet) {
    // With the sheet closed there is nobody to ask, and the answer is no: a possible duplicate is
    // not added without the member's word.
    if (!sheet)
        co_return false;
    kit::ui::ConfirmDialogOptions ask;
    ask.title = currentLocalizations().boardTargetAskTitle();
    ask.message = currentLocalizations().chatTodoAddInDoubt();
    ask.confirmLabel = currentLocalizations().boardTargetAdd();
    ask.cancelLabel = currentLocalizations().chatTodoCancel();
    auto asking = kit::ui::showConfirmDialog(sheet.data(), ask);
    co_return co_await std::move(asking);
}

} // namespace

QCoro::Task<ViewerRowsDto> BoardTargetSource::newestRows(std::int64_t, std::int64_t, std::int64_t) {
    // The default for sources that can't read rows. The co_return below is never reached but makes
    // the function a coroutine, so the exception is kept in the task and surfaces at the co_await
    // instead of at the call.
    throw std::logic_error("this source reads no newest rows");
    co_return {};
}

QCoro::Task<void> BoardTargetSheet::runSave(kit::LifeToken token) {
    // Everything the save needs is copied into locals before the first await, as the sheet may be
    // destroyed while the request runs. table_ can be read without a test because save() has just
    // made it.
    std::shared_ptr<BoardTargetSource> source = source_;
    const BoardTargetMemory target{table_->dataTableId, mapping_,
                                   page_ ? std::optional<QString>(page_->id) : std::nullopt};
    const QString encoded = target.encode();
    const QList<CellValue> rowCells = cells();
    const std::int64_t tableId = target.tableId;
    std::function<void()> onAdded = onAdded_;
    // The same to-do after a lost answer, also from a sheet opened again, looks first: a row made since the add
    // holding its values may be its row or another member's (nothing in a row says whose add made it), so the
    // member is asked before it is added again; none there, it is added. The add held in doubt keeps its table,
    // whatever the member has chosen since.
    QList<QPair<QString, QString>> values;
    // The rows are compared as pairs of text, the column's id first: "Buy milk" for column 12
    // becomes ("12", "Buy milk").
    for (const CellValue& cell : rowCells)
        values.append({QString::number(cell.columnField), cell.cellValue});
    const NewestRowsRead read = [source](std::int64_t table, std::int64_t limit, std::int64_t offset) {
        return source->newestRows(table, limit, offset);
    };
    CreatesInDoubt<RowAdd, std::int64_t> adds(source->doubts());
    CreatesInDoubt<RowAdd, std::int64_t>::Ways ways;
    ways.area = QStringLiteral("chat_todo");
    ways.listBefore = [read, tableId, values] {
        return beforeRowAdd(read, QStringLiteral("chat_todo"), tableId, values);
    };
    // The search goes by the earlier add's own record, which is passed in, while a fresh add
    // further down uses the table and cells chosen now. The two can differ when the member has
    // switched boards in between.
    ways.find = [read](RowAdd before) { return findRowAdd(read, std::move(before)); };
    ways.askAgain = [sheet = QPointer<QWidget>(this)] { return askAddAgain(sheet); };
    std::function<QCoro::Task<std::int64_t>(RowAdd)> add = [source, tableId, rowCells](RowAdd) {
        return addTodoRow(source, tableId, rowCells);
    };
    // The key comes from the suggestion and not from the sheet or the table, so a second attempt
    // at the same to-do is recognised after the sheet was closed or another board chosen.
    auto creating = adds.create(todoRowCreateKey(suggestion_.id), std::move(ways), std::move(add));
    const CreateResult<std::int64_t> created = co_await std::move(creating);
    if (created.outcome == WriteOutcome::saved) {
        // Remembered only once the row exists.
        source->remember(encoded);
        // The callback runs even if the sheet is gone, as the row exists regardless; it is called
        // through the local copy for that reason. Only the signal needs a living sheet.
        if (onAdded)
            onAdded();
        if (token)
            emit added();
        // saving_ stays true on this path, so the button can't add the row a second time while the
        // overlay closes in answer to added().
        co_return;
    }
    if (!token)
        co_return;
    saving_ = false;
    // Three cases: after the member declined to add again there is nothing to report; an unknown
    // outcome is wrapped so that renderForm() can tell it from a plain failure; any other failure
    // is shown as it came.
    saveError_ = created.declined ? nullptr
                 : created.outcome == WriteOutcome::unknown
                     ? std::make_exception_ptr(WriteOutcomeUnknown(created.failure))
                     : created.failure;
    emit savingChanged(false);
    render();
}

// --- pickers

void BoardTargetSheet::pickDate() {
    auto* overlay = new kit::ui::ModalOverlay(this);
    overlay->setObjectName(QStringLiteral("boardTargetDatePicker"));
    QVBoxLayout* layout = kit::ui::dialogPanelLayout(overlay);
    auto* calendar = new QCalendarWidget(overlay->panel());
    const int year = QDate::currentDate().year();
    // The range runs from the start of the year five years back to the end of the year ten years
    // ahead: in 2025 that is 2020-01-01 to 2035-12-31.
    const QDate first(year - 5, 1, 1);
    const QDate last(year + 10, 12, 31);
    calendar->setDateRange(first, last);
    QDate start = date_.value_or(QDate::currentDate());
    // A suggested date may lie outside the calendar's range, and is moved to the nearest end for
    // display. date_ itself stays unchanged unless the member chooses a day.
    start = std::clamp(start, first, last);
    calendar->setSelectedDate(start);
    layout->addWidget(calendar);
    kit::LifeToken alive = guard_.token();
    QPointer<kit::ui::ModalOverlay> guard(overlay);
    // Both a click and the Enter key finish the dialog, and a double click can send both signals.
    // The guarded pointer covers the case that the first one has already led to the overlay's
    // deletion.
    connect(calendar, &QCalendarWidget::activated, overlay, [guard](const QDate& date) {
        if (guard)
            guard->finish(date);
    });
    connect(calendar, &QCalendarWidget::clicked, overlay, [guard](const QDate& date) {
        if (guard)
            guard->finish(date);
    });
    // The lambda captures nothing and gets its values as parameters, because parameters are copied
    // into the coroutine's frame. Captures would live in the lambda object, a temporary that is
    // gone once this statement ends, before the dialog closes.
    kit::startDetached("chat_todo",
                       [](kit::LifeToken alive, BoardTargetSheet* sheet, kit::ui::ModalOverlay* o) -> QCoro::Task<> {
                           auto waiting = o->execFor<QDate>();
                           const std::optional<QDate> chosen = co_await std::move(waiting);
                           // The token is tested before the raw sheet pointer is used. Closing the
                           // dialog without a choice gives none and leaves the date as it was.
                           if (alive && chosen)
                               sheet->chooseDate(*chosen);
                       }(alive, this, overlay));
}

void BoardTargetSheet::pickTime() {
    auto* overlay = new kit::ui::ModalOverlay(this);
    overlay->setObjectName(QStringLiteral("boardTargetTimePicker"));
    QVBoxLayout* layout = kit::ui::dialogPanelLayout(overlay);
    // Starts at the time already chosen, or at 09:00 when there is none. Unlike the calendar this
    // dialog needs an OK button, since each keystroke in the field gives another valid time.
    auto* edit = new QTimeEdit(time_.value_or(QTime(9, 0)), overlay->panel());
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(edit);
    auto* ok = new QPushButton(currentLocalizations().boardTargetOk(), overlay->panel());
    ok->setProperty("variant", "filled");
    layout->addWidget(ok);
    overlay->setDefaultButton(ok);
    QPointer<kit::ui::ModalOverlay> guard(overlay);
    connect(ok, &QPushButton::clicked, overlay, [guard, edit] {
        if (guard)
            guard->finish(edit->time());
    });
    kit::LifeToken alive = guard_.token();
    kit::startDetached("chat_todo",
                       [](kit::LifeToken alive, BoardTargetSheet* sheet, kit::ui::ModalOverlay* o) -> QCoro::Task<> {
                           auto waiting = o->execFor<QTime>();
                           const std::optional<QTime> chosen = co_await std::move(waiting);
                           if (alive && chosen)
                               sheet->chooseTime(*chosen);
                       }(alive, this, overlay));
}

// --- views

QWidget* BoardTargetSheet::progressView(QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 32, 0, 32);
    auto* ring = new ProgressRing(28, 3, host);
    bindStyle(ring, [ring](const kit::theme::ThemeData& t) { ring->setColor(QColor::fromRgba(t.colors.primary)); });
    column->addWidget(ring, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addStretch(1);
    return host;
}

// The message is plain text in the language of the moment; the callers rebuild the view on render.
// Running retry usually removes this very view, so the button handling the click must outlive the
// call, which clearLayout() sees to by deleting later.
QWidget* BoardTargetSheet::errorView(const QString& message, std::function<void()> retry, QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(8);
    auto* text = roleLabel("bodyMedium", host);
    text->setText(message);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* button = new QPushButton(host);
    button->setObjectName(QStringLiteral("boardTargetRetry"));
    button->setProperty("variant", "text");
    bindText(button, [](const AppLocalizations& l) { return l.boardTargetRetry(); });
    kit::ui::drawFocusRing(button);
    connect(button, &QPushButton::clicked, this, [retry] { retry(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return host;
}

QWidget* BoardTargetSheet::header(QWidget* parent, const QString& title, std::function<void()> onBack, bool enabled) {
    auto* host = new QWidget(parent);
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(8, 0, kHorizontalPadding, 0);
    row->setSpacing(4);
    auto* arrow = new QToolButton(host);
    arrow->setObjectName(QStringLiteral("boardTargetBack"));
    arrow->setAutoRaise(true);
    arrow->setIconSize(QSize(20, 20));
    bindStyle(arrow, [arrow](const kit::theme::ThemeData& t) {
        arrow->setIcon(
            kit::ui::IconFont::instance().icon(QStringLiteral("arrow-left"), QColor::fromRgba(t.colors.onSurface), 20));
    });
    bindText(
        arrow, [](const AppLocalizations& l) { return l.boardTargetBack(); },
        [arrow](const QString& text) {
            arrow->setToolTip(text);
            arrow->setAccessibleName(text);
        });
    // The arrow is disabled without a handler as well as on request; renderForm() passes false
    // during a save, so the member can't leave the form while the row is being added.
    arrow->setEnabled(enabled && onBack);
    kit::ui::drawFocusRing(arrow);
    if (onBack)
        connect(arrow, &QToolButton::clicked, this, [onBack] { onBack(); });
    row->addWidget(arrow);
    auto* label = elidedLabel(host);
    label->setObjectName(QStringLiteral("boardTargetHeaderTitle"));
    label->setProperty("textRole", "titleMedium");
    label->setFullText(title);
    row->addWidget(label, 1);
    return host;
}

void BoardTargetSheet::render() {
    // Keeps the title's change handler from starting a form render of its own while one is in
    // progress.
    rendering_ = true;
    // A step's widgets are rebuilt here; a focused one that goes would hand the focus on along the window's
    // chain, out of the sheet to the screen behind the scrim. It is let go first and placed again once the
    // new widgets show (a layout shows them on the next turn of the event loop).
    QWidget* focused = QApplication::focusWidget();
    // A placement still waiting counts as focus inside. The render that queued it may have cleared
    // the focus already, and a second render in the same turn would otherwise conclude that the
    // focus was never in the sheet.
    const bool focusInside = (focused && isAncestorOf(focused)) || focusPlacing_;
    const bool stepChanged = step() != shownStep_;
    const bool rebuilt = focused && isAncestorOf(focused) &&
                         (stepChanged || boardsStep_->isAncestorOf(focused) || pagesMessage_->isAncestorOf(focused) ||
                          formErrorHost_->isAncestorOf(focused));
    if (rebuilt) {
        // The control's name outlives the control, so the queued code below can find its
        // replacement.
        focusKeptName_ = focused->objectName();
        focused->clearFocus();
    }
    switch (step()) {
    case Step::pages:
        steps_->setCurrentWidget(pagesStep_);
        renderPages();
        break;
    case Step::boards:
        steps_->setCurrentWidget(boardsStep_);
        renderBoards();
        break;
    case Step::form:
        steps_->setCurrentWidget(formStep_);
        renderForm();
        break;
    }
    shownStep_ = step();
    rendering_ = false;
    // A layout shows what was just built into a shown step only on a later turn; the focus placed below may
    // be due before that (a page whose single board is picked as its layout arrives).
    for (QLayout* built :
         {static_cast<QLayout*>(pagesBody_), static_cast<QLayout*>(boardsBody_), static_cast<QLayout*>(formHeader_)})
        for (int i = 0; i < built->count(); ++i)
            if (QWidget* w = built->itemAt(i)->widget();
                w && w->isHidden() && !w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                w->show();
    if (!focusInside)
        return;
    // Several renders may happen before the queued placement runs. The flag adds up over them, so
    // a change of step in the first is not forgotten by the second, which sees the same step.
    focusStepChanged_ = focusStepChanged_ || stepChanged;
    if (focusPlacing_)
        return;
    focusPlacing_ = true;
    // Runs on a later turn of the event loop, and one call serves all renders until then. Queued
    // on this object, it is dropped if the sheet is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            focusPlacing_ = false;
            const bool changed = std::exchange(focusStepChanged_, false);
            const QString name = std::exchange(focusKeptName_, QString());
            // Read again here because the member may have moved the focus since the render; a
            // control of the sheet that has it now is passed on as the one to keep.
            QWidget* focused = QApplication::focusWidget();
            QWidget* kept = focused && isAncestorOf(focused) ? focused : nullptr;
            if (!kept && !changed && !name.isEmpty()) {
                // The same control rebuilt (a retried message's button, the header's arrow) keeps the focus.
                for (auto* w : steps_->currentWidget()->findChildren<QWidget*>(name))
                    if (w->isVisible() && w->isEnabled())
                        kept = w;
            }
            placeFocus(kept, changed);
        },
        Qt::QueuedConnection);
}

// The control a step offers first: the list or row to choose from, the form's first field, a retry button;
// the back arrow while the step's content loads.
void BoardTargetSheet::placeFocus(QWidget* kept, bool stepChanged) {
    // Picks between three candidates: the control that had the focus, the step's first useful
    // control, and the back arrow as a stopgap while nothing else is there.
    QWidget* back = nullptr;
    for (auto* b : steps_->currentWidget()->findChildren<QToolButton*>(QStringLiteral("boardTargetBack")))
        if (b->isVisible() && b->isEnabled())
            back = b;
    QWidget* first = nullptr;
    const auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    switch (step()) {
    case Step::pages:
        // With no rows to move through, because of a message or a search without matches, the
        // search field is offered instead.
        first = pageList_->isVisible() && pageModel_->count() > 0 ? static_cast<QWidget*>(pageList_) : search_;
        break;
    case Step::boards:
        // Takes the first usable push button, which is a board's row or, after a failure, the
        // retry button. The back arrow is a QToolButton and so is not among them.
        for (auto* b : boardsStep_->findChildren<QPushButton*>())
            if (!first && usable(b))
                first = b;
        break;
    case Step::form:
        if (formBody_->currentWidget() == formErrorHost_)
            first = formErrorHost_->findChild<QPushButton*>(QStringLiteral("boardTargetRetry"));
        else if (columns_)
            first = title_;
        break;
    }
    // The focus is kept unless it was merely parked on the arrow. While a page loads, the arrow
    // takes it and focusAwaitsContent_ is set; when two boards arrive, the rebuilt arrow is kept
    // and equal to back, a row is usable, and the focus moves to that row.
    const bool keep = usable(kept) && !(focusAwaitsContent_ && kept == back && usable(first));
    if (keep && !stepChanged) {
        // The focus is on some other control, so it no longer counts as parked, and content
        // arriving later won't pull it away.
        if (kept != back)
            focusAwaitsContent_ = false;
        return;
    }
    QWidget* target = keep ? kept : usable(first) ? first : back;
    focusAwaitsContent_ = target && target == back && !usable(first);
    if (target && QApplication::focusWidget() != target)
        target->setFocus(Qt::OtherFocusReason);
}

void BoardTargetSheet::renderPages() {
    // The states are tested in a fixed order: error, still loading, no pages, then the list. The
    // message area and the list share the space, and just one of them is shown at a time.
    clearLayout(pagesBody_);
    QWidget* inner = pagesMessage_;
    const auto showMessage = [this](QWidget* message) {
        pagesBody_->addWidget(message);
        pagesMessage_->show();
        pageList_->hide();
    };
    if (loadError_) {
        showMessage(errorView(
            rethrownText(loadError_), [this] { loadGroups(); }, inner));
        return;
    }
    if (!pages_) {
        showMessage(progressView(inner));
        return;
    }
    // Selector boxes can't be chosen and are left out here. The search for a parent's name further
    // down goes through the full list, so one can still appear as the second line of a page below
    // it.
    QList<PageDto> candidates;
    for (const auto& page : *pages_)
        if (!page.isSelectorBox)
            candidates.append(page);
    if (candidates.isEmpty()) {
        showMessage(centredText(currentLocalizations().boardTargetNoPages(), inner));
        return;
    }
    const auto remembered = memory();
    const std::optional<QString> rememberedPage = remembered ? remembered->pageId : std::nullopt;
    // Two passes put the remembered page first and keep the order of the rest: A, B, C with B
    // remembered gives B, A, C. If that page no longer exists, the order stays as it came.
    QList<PageDto> ordered;
    for (const auto& page : candidates)
        if (rememberedPage && page.id == *rememberedPage)
            ordered.append(page);
    for (const auto& page : candidates)
        if (!rememberedPage || page.id != *rememberedPage)
            ordered.append(page);
    // The search ignores case and surrounding blanks, and matches any part of the page's own name
    // but not the parent's. A search without matches leaves an empty list and shows no message.
    const QString query = query_.trimmed().toLower();
    std::vector<BoardTargetPageRow> rows;
    for (const auto& page : ordered) {
        if (!query.isEmpty() && !page.name.toLower().contains(query))
            continue;
        std::optional<QString> parentName;
        if (page.parentId)
            for (const auto& other : *pages_)
                if (other.id == *page.parentId)
                    parentName = other.name;
        rows.push_back(BoardTargetPageRow{page, parentName, rememberedPage && page.id == *rememberedPage});
    }
    pageModel_->setItems(std::move(rows));
    pagesMessage_->hide();
    pageList_->show();
}

void BoardTargetSheet::renderBoards() {
    clearLayout(boardsBody_);
    if (!page_)
        return;
    boardsBody_->addWidget(header(
        boardsStep_, page_->name, [this] { closePage(); }, true));
    if (pageError_) {
        // The retry handler gets its own copy, because openPage() assigns to page_ and should not
        // be given a reference to the very field it overwrites.
        const PageDto page = *page_;
        boardsBody_->addWidget(errorView(
            rethrownText(pageError_), [this, page] { openPage(page); }, boardsStep_));
        return;
    }
    // One board is treated like loading: runOpenPage() picks it right after this render, and a
    // list with one row would only flash by.
    if (!boards_ || boards_->size() == 1) {
        boardsBody_->addWidget(progressView(boardsStep_));
        return;
    }
    if (boards_->isEmpty()) {
        boardsBody_->addWidget(centredText(currentLocalizations().boardTargetNoBoards(), boardsStep_));
        return;
    }
    auto* label = roleLabel("titleSmall", boardsStep_);
    bindStyle(label, [label](const kit::theme::ThemeData& t) {
        label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(t.colors.onSurfaceVariant).name()));
    });
    label->setText(currentLocalizations().boardTargetChooseBoard());
    label->setContentsMargins(kHorizontalPadding, 8, kHorizontalPadding, 4);
    boardsBody_->addWidget(label);
    const auto remembered = memory();
    for (const auto& board : *boards_) {
        const bool isRemembered = remembered && remembered->tableId == board.table.dataTableId;
        auto* row = pickerRow(QStringLiteral("boardTargetBoard-") + QString::number(board.table.dataTableId),
                              QStringLiteral("table"), board.label, std::nullopt,
                              isRemembered ? QStringLiteral("history") : QStringLiteral("chevron-right"), boardsStep_);
        connect(row, &QPushButton::clicked, this, [this, board] { pick(board); });
        boardsBody_->addWidget(row);
    }
}

void BoardTargetSheet::fillColumnPicker(QComboBox* box, bool (BoardColumn::*test)() const,
                                        std::optional<std::int64_t> chosen) {
    // Clearing and refilling moves the current index several times; listeners should not see these
    // as choices.
    const QSignalBlocker blocker(box);
    box->clear();
    // Example: two title columns with ids 3 and 8 and 8 chosen gives index 1 of three entries. If
    // the chosen id is unset, is kNone or has left the table, the index stays -1 and the last
    // entry, "don't add", at index 2, is selected.
    int current = -1;
    for (const auto& column : columns_.value_or(QList<BoardColumn>())) {
        if (!(column.*test)())
            continue;
        if (chosen && *chosen == column.columnId)
            current = box->count();
        box->addItem(column.name, QVariant::fromValue<qlonglong>(column.columnId));
    }
    box->addItem(currentLocalizations().boardTargetDontAdd(), QVariant::fromValue<qlonglong>(BoardMapping::kNone));
    box->setCurrentIndex(current >= 0 ? current : box->count() - 1);
}

void BoardTargetSheet::renderForm() {
    if (!table_)
        return;
    // This method runs both alone, after an edit, and inside render(). Restoring the former value
    // instead of setting false keeps the flag up for the rest of an outer render.
    const bool wasRendering = rendering_;
    rendering_ = true;
    const AppLocalizations& l = currentLocalizations();
    QString pageName = page_ ? page_->name : QString();
    const QString boardName = tableLabel_.value_or(table_->name);
    // Page "Home" with board "Tasks" reads "Home › Tasks"; if both have the same name, or the page
    // has none, the board's name stands alone.
    const QString path =
        pageName.isEmpty() || pageName == boardName ? boardName : pageName + QStringLiteral(" › ") + boardName;
    // Rebuilt only when it changes, so focus on the arrow survives edits of the form.
    const QString headerKey = path + (saving_ ? QStringLiteral("|saving") : QString());
    // The saving state is part of the key because the arrow is enabled or disabled when it is
    // built. The count test covers the first render.
    if (headerKey != formHeaderKey_ || formHeader_->count() == 0) {
        clearLayout(formHeader_);
        formHeader_->addWidget(header(
            formStep_, path, [this] { back(); }, !saving_));
        formHeaderKey_ = headerKey;
    }

    if (columnsError_) {
        clearLayout(static_cast<QVBoxLayout*>(formErrorHost_->layout()));
        // Holds copies of the table and label, since pick() assigns both fields again when the
        // retry runs.
        const PageBoard board{*table_, tableLabel_.value_or(table_->name)};
        formErrorHost_->layout()->addWidget(errorView(
            rethrownText(columnsError_), [this, board] { pick(board); }, formErrorHost_));
        formBody_->setCurrentWidget(formErrorHost_);
    } else if (!columns_) {
        formBody_->setCurrentWidget(formLoading_);
    } else {
        formBody_->setCurrentIndex(2);
        saveErrorLabel_->setVisible(bool(saveError_));
        if (saveError_)
            saveErrorLabel_->setText(
                writeFailureText(l, writeOutcomeOf(saveError_), saveError_, viewerSaveErrorMessage(l, saveError_)));
        // The boxes are refilled from mapping_ on each render. The choice lives in that field and
        // not in the box, so a handler has to write it there before rendering or it would be lost.
        fillColumnPicker(titleColumn_, &BoardColumn::isTitle, mapping_.title);
        fillColumnPicker(dateColumn_, &BoardColumn::isDate, mapping_.date);
        fillColumnPicker(assigneeColumn_, &BoardColumn::isUser, mapping_.assignee);
        dateButton_->setText(date_ ? formatDateSkeleton(*date_, QLocale().name(), "yMMMEd") : QStringLiteral("—"));
        dateButton_->setAccessibleName(l.boardTargetDate() + QStringLiteral(": ") + dateButton_->text());
        timeButton_->setText(time_ ? hhmm(time_->hour(), time_->minute()) : QStringLiteral("—"));
        timeButton_->setAccessibleName(l.boardTargetTime() + QStringLiteral(": ") + timeButton_->text());
        // The time button has a rule of its own, a date must be set, and so is left out of the
        // loop below that enables the other fields.
        timeButton_->setEnabled(date_.has_value() && !saving_);
        clearDate_->setVisible(date_.has_value());
        {
            const QSignalBlocker blocker(assignee_);
            assignee_->clear();
            assignee_->addItem(l.boardTargetNoAssignee(), QVariant());
            int current = 0;
            for (const auto& candidate : assignees_) {
                const QString name = candidate.name.value_or(QString());
                // A candidate without a name, or with an empty one, is listed by user id so that
                // the entry is never blank.
                assignee_->addItem(name.isEmpty() ? candidate.userId : name, candidate.userId);
                if (assigneeId_ && *assigneeId_ == candidate.userId)
                    current = assignee_->count() - 1;
            }
            assignee_->setCurrentIndex(current);
        }
        for (QWidget* w : std::initializer_list<QWidget*>{title_, titleColumn_, dateButton_, dateColumn_, assignee_,
                                                          assigneeColumn_, clearDate_})
            w->setEnabled(!saving_);
    }
    add_->setBusy(saving_);
    // Needs loaded columns, no save in progress and at least one cell to write. With every column
    // set to "don't add" there are no cells, and the button stays disabled.
    add_->setEnabled(columns_.has_value() && !saving_ && !cells().isEmpty());
    noFillable_->setVisible(noFillableColumns());
    rendering_ = wasRendering;
}

QCoro::Task<bool> showBoardTargetSheet(QWidget* context, std::shared_ptr<BoardTargetSource> source,
                                       QList<BoardAssignee> assignees, std::function<void()> onAdded,
                                       TodoSuggestionDto suggestion) {
    // The arguments are taken by value, so the coroutine owns them while the sheet is open. The
    // context widget is a plain pointer and is used only here, before the first suspension.
    auto* sheet = new kit::ui::BottomSheet(context);
    sheet->setObjectName(QStringLiteral("boardTargetSheetOverlay"));
    sheet->panel()->setProperty("variant", "sheet");
    sheet->setHeightFraction(0.85);
    sheet->setMinimumSheetHeight(240);
    auto* content =
        new BoardTargetSheet(std::move(source), std::move(suggestion), std::move(assignees), std::move(onAdded), sheet);
    QPointer<kit::ui::BottomSheet> guard(sheet);
    // The overlay follows the content through two signals, one marking it busy during a save and
    // one closing it with true once the row exists. The content itself knows nothing of the
    // overlay.
    QObject::connect(content, &BoardTargetSheet::savingChanged, sheet, [guard](bool saving) {
        if (guard)
            guard->setBusy(saving);
    });
    QObject::connect(content, &BoardTargetSheet::added, sheet, [guard] {
        if (guard)
            guard->finish(true);
    });
    sheet->setContent(content);
    auto waiting = sheet->execFor<bool>();
    const std::optional<bool> result = co_await std::move(waiting);
    // Closing the sheet in another way gives no result and so false. That means no add was
    // confirmed here, not that no row was made, since a save can also end with an unknown outcome.
    co_return result.value_or(false);
}

} // namespace vl
