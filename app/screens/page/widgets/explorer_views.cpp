/*
 * Builds the page widgets that browse tables and files as expandable sections inside a card, plus
 * a disabled import button with a note. GroupList asks for the tables when it is first shown and
 * keeps one section open at a time, with an injected builder supplying what goes under it: a grid
 * or the latest changes. The file explorer follows the same pattern but loads a group's files
 * itself, numbering each request so that late answers are dropped. In both, present() rebuilds the
 * sections from stored state, so that state must be updated before anything is redrawn or
 * announced.
 */
#include "app/screens/page/widgets/explorer_views.h"

#include "app/api/board_views_api.h"
#include "app/api/error_messages.h"
#include "app/api/file_api.h"
#include "app/screens/board/grid/grid_board_view.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/widget_card.h"
#include "app/screens/page/widgets/file_group_view.h"
#include "app/screens/page/widgets/row_widget_parts.h"
#include "app/theme/bind_style.h"
#include "app/widgets/linear_progress.h"
#include "kit/async/detached.h"
#include "kit/json/json_reader.h"
#include "kit/ui/accessible_role.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/plain_label.h"

#include <boost/json/parse.hpp>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {
namespace {

constexpr int kRecentTables = 10;

using kit::theme::rgba;

// The widget in a card titled by the widget type's label, which follows the language.
QWidget* inCard(QWidget* owner, QWidget* content, const LocalizedTitle& title) {
    auto* card = new WidgetCard(content, title ? title(currentLocalizations()) : QString(), owner);
    // Later language changes go through the card's setTitle instead of writing to the label
    // directly.
    if (auto* label = card->titleLabel())
        bindText(label, title, [card](const QString& text) { card->setTitle(text); });
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    return card;
}

// Starts out empty, so the caller sets or binds the text. Wrapping is on by default, and the
// counts in section lines switch it off to stay on one line.
QLabel* smallText(const QString& name, QWidget* parent) {
    QLabel* label = kit::ui::makePlainLabel({}, parent);
    label->setObjectName(name);
    label->setProperty("textRole", "bodySmall");
    label->setWordWrap(true);
    return label;
}

QWidget* thinProgress(QWidget* parent) {
    auto* bar = new LinearProgress(parent);
    bar->setObjectName(QStringLiteral("explorerProgress"));
    bar->setFixedHeight(2);
    bindStyle(bar, [bar](const kit::theme::ThemeData& theme) {
        bar->setColors(rgba(theme.colors.primary), rgba(theme.colors.surfaceContainerHighest));
    });
    return bar;
}

// The tappable line of a section: icon, title, a small count and, for tables, the expand arrow.
rowparts::TapArea* sectionLine(const QString& icon, const QString& title, QLabel* count, QLabel** chevron,
                               const QString& name) {
    auto* line = new QWidget;
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 10, 0, 10);
    h->setSpacing(10);
    h->addWidget(rowparts::outlineIcon(icon, 18, line));
    QLabel* text = kit::ui::makePlainLabel(title, line);
    text->setObjectName(QStringLiteral("sectionTitle"));
    text->setProperty("textRole", "bodyLarge");
    text->setWordWrap(true);
    h->addWidget(text, 1);
    // The count arrives without a parent, so the line takes it over here and frees it with itself.
    // A null count simply leaves the place out.
    if (count) {
        count->setParent(line);
        h->addWidget(count);
    }
    // The chevron is an out parameter: the label is created here but stays blank until
    // paintChevron draws it. File groups pass null and get no arrow.
    if (chevron) {
        *chevron = new QLabel(line);
        (*chevron)->setFixedSize(20, 20);
        h->addWidget(*chevron);
    }
    auto* area = new rowparts::TapArea(line, name);
    // The visible title is a child label, so the tappable area has to carry the same name itself
    // for assistive technology.
    area->setAccessibleName(title);
    return area;
}

// A section's line reads as a button that expands what is under it, and says whether it does now.
void announceExpander(rowparts::TapArea* line, std::function<bool()> expanded) {
    // The predicate is called whenever the state is filled in, so it has to read live data.
    // Callers compare against expanded_ at that moment instead of capturing whether the section
    // was open when its line was built.
    kit::ui::announceAs(line, QAccessible::Button, [expanded = std::move(expanded)](QAccessible::State& state) {
        state.expandable = true;
        state.expanded = expanded();
        state.collapsed = !state.expanded;
    });
}

void announceExpansion(const ExplorerSection& section) {
    if (!section.line)
        return;
    // These flags name which states changed, not their new values. Both are set because opening or
    // closing a section flips both, and the current value comes from the predicate given to
    // announceExpander. Call this only after expanded_ has been updated.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    kit::ui::announceStateChange(section.line, changed);
}

void paintChevron(QLabel* chevron, bool expanded) {
    if (!chevron)
        return;
    // The colour and the pixel ratio are baked into the pixmap, so it is drawn inside the style
    // callback and not just once.
    bindStyle(chevron, [chevron, expanded](const kit::theme::ThemeData& theme) {
        chevron->setPixmap(kit::ui::IconFont::instance().pixmap(
            expanded ? QStringLiteral("chevron-up") : QStringLiteral("chevron-down"), 20,
            rgba(theme.colors.onSurfaceVariant), chevron->devicePixelRatioF()));
    });
}

// A failed request's message, following the language.
QLabel* errorText(const QString& name, const std::exception_ptr& error, QWidget* parent) {
    QLabel* message = smallText(name, parent);
    // Capturing the exception pointer keeps the exception alive as long as the binding, so the
    // message can be worded again in another language.
    bindText(message, [error](const AppLocalizations& l) { return errorMessage(l, error); });
    return message;
}

// What a list shows until it has items: a spinner while asking, the failure, or the empty text. False when
// there are items to show.
bool addListState(QVBoxLayout* column, QWidget* parent, bool pending, const std::exception_ptr& error, bool empty,
                  LocalizedTitle emptyText) {
    // The order matters: a failed request leaves the list empty too, so the error must be tested
    // before emptiness or a failure would read as "nothing here". The face() methods test in the
    // same order, and the two should stay in step.
    if (pending)
        column->addWidget(rowparts::spinnerBand(parent));
    else if (error)
        column->addWidget(errorText(QStringLiteral("explorerError"), error, parent));
    else if (empty)
        column->addWidget(rowparts::outlinedText(std::move(emptyText), QStringLiteral("explorerEmpty"), parent));
    else
        return false;
    return true;
}

// Puts a section at the end of `column`: its tappable line, the slot for what it expands to, a divider.
void addSection(ExplorerSection& section, QVBoxLayout* column, QWidget* parent, const QString& name,
                rowparts::TapArea* line) {
    section.frame = new QWidget(parent);
    section.frame->setObjectName(name);
    section.line = line;
    auto* v = new QVBoxLayout(section.frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(line);
    // A nested layout holds the place between the line and the divider, so the content can be
    // swapped later without rebuilding the frame or looking up positions.
    section.slot = new QVBoxLayout;
    section.slot->setContentsMargins(0, 0, 0, 0);
    v->addLayout(section.slot);
    v->addWidget(rowparts::divider(section.frame));
    column->addWidget(section.frame);
}

// Drops what a section shows under its line; when `open`, puts a fresh holder there and returns its column.
QVBoxLayout* resetSectionContent(ExplorerSection& section, bool open) {
    // The old holder is hidden at once but deleted later, because the call can come from inside
    // it: clicking the retry button under a failed file list ends up here while that button is
    // still delivering its signal. Deleting directly would destroy the sender during its own
    // click.
    if (section.content) {
        section.content->hide();
        section.content->deleteLater();
        section.content = nullptr;
    }
    if (!open)
        return nullptr;
    // The new holder is recorded in the section so that the next call can find and drop it. The
    // section passed in must therefore be the stored one, not a copy.
    auto* holder = new QWidget(section.frame);
    holder->setObjectName(QStringLiteral("sectionContent"));
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 8);
    section.slot->addWidget(holder);
    section.content = holder;
    return v;
}

} // namespace

// With recentFirst the newest tables come first and at most kRecentTables remain, so 14 tables
// become 10 and 3 stay 3. Otherwise the list is returned whole in the order received.
QList<DataTableDto> explorerTables(QList<DataTableDto> tables, bool recentFirst) {
    if (!recentFirst)
        return tables;
    // Timestamps are compared as text, which matches time order only while they share one sortable
    // format. A table without a timestamp counts as an empty string and sorts last, and the stable
    // sort keeps the received order among equal ones.
    std::stable_sort(tables.begin(), tables.end(), [](const DataTableDto& a, const DataTableDto& b) {
        return a.updatedAt.value_or(QString()) > b.updatedAt.value_or(QString());
    });
    return tables.mid(0, kRecentTables);
}

// Keeps the first 16 characters and turns the T between date and time into a space:
// YYYY-MM-DDTHH:MM:SS becomes YYYY-MM-DD HH:MM. The text is only cut, with no conversion to local
// time. Anything shorter than 16 characters comes back unchanged.
QString lastUpdateTimeText(const QString& updatedAt) {
    if (updatedAt.size() < 16)
        return updatedAt;
    QString out = updatedAt.left(16);
    const qsizetype t = out.indexOf(QLatin1Char('T'));
    if (t >= 0)
        out[t] = QLatin1Char(' ');
    return out;
}

QString autoImportLabel(const AppLocalizations& l10n, const WidgetConfigDto& widget) {
    const auto* label = widget.properties.if_contains("label");
    // A label that is missing, not a string or empty falls back to the localised text, so the
    // button is not left blank by a bad property.
    if (label && label->is_string() && !label->get_string().empty())
        return kit::toQString(label->get_string());
    return l10n.explorerAutoImport();
}

// ---- table list

GroupList::GroupList(RowWidgetServices services, SectionBuilder builder, LocalizedTitle emptyText, bool recentFirst,
                     QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      builder_(std::move(builder)),
      emptyText_(std::move(emptyText)),
      recentFirst_(recentFirst) {
    setObjectName(QStringLiteral("explorerGroupList"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    present();
}

// Derived from the same fields present() uses, so it names the state being shown as long as
// present() follows each change to them.
GroupList::Face GroupList::face() const {
    if (pending_)
        return Face::Loading;
    if (error_)
        return Face::Failed;
    return shown_.isEmpty() ? Face::Empty : Face::Tables;
}

void GroupList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

// Show events repeat each time the widget reappears, and started_ makes only the first one send
// the request. It is set before the request starts and is not cleared on failure, so showing the
// widget again does not ask again.
void GroupList::start() {
    if (started_)
        return;
    started_ = true;
    kit::startDetached("pages", fetch());
}

QCoro::Task<void> GroupList::fetch() {
    // This local shared pointer lives in the coroutine frame and keeps the API object alive while
    // the request is waiting, even if the widget and its services_ go away.
    std::shared_ptr<BoardViewsApi> views = services_.views;
    QList<DataTableDto> tables;
    auto asking = views->groups();
    auto landing = rowparts::landAnswer(std::move(asking), guard_.token(), tables, error_);
    // False means the answer must not be used, so the coroutine ends without touching a member.
    // Everything below relies on the widget still existing.
    if (!co_await std::move(landing))
        co_return;
    if (!error_)
        shown_ = explorerTables(std::move(tables), recentFirst_);
    pending_ = false;
    present();
}

void GroupList::present() {
    // The sections point to widgets inside the content about to be replaced, so the map is emptied
    // first. Taps and announcements capture only the table id, which stays valid across a rebuild.
    sections_.clear();
    QVBoxLayout* column = rowparts::replaceContent(content_, this, 0);
    if (!addListState(column, content_, pending_, error_, shown_.isEmpty(), emptyText_)) {
        for (const DataTableDto& table : shown_) {
            Section section;
            section.table = table;
            QLabel* count = nullptr;
            // A table that reports no row count gets no count label at all, while a count of zero
            // is still shown.
            if (table.rowCount) {
                count = smallText(QStringLiteral("sectionCount"), nullptr);
                count->setWordWrap(false);
                const std::int64_t n = *table.rowCount;
                bindText(count, [n](const AppLocalizations& l) { return l.explorerRowCount(QString::number(n)); });
            }
            rowparts::TapArea* line = sectionLine(QStringLiteral("table"), table.name, count, &section.chevron,
                                                  QStringLiteral("sectionLine"));
            const std::int64_t id = table.dataTableId;
            connect(line, &rowparts::TapArea::activated, this, [this, id] { toggle(id); });
            announceExpander(line, [this, id] { return expanded_ == id; });
            addSection(section, column, content_, QStringLiteral("group-") + QString::number(id), line);
            sections_.insert(id, section);
            // insert() stored a copy, so the expansion is applied to the entry in the map. Working
            // on the local section would lose the pointer to the new content, and a later toggle
            // could not remove it.
            setExpanded(sections_[id], expanded_ == id);
        }
    }
    layout_->addWidget(content_);
}

// Collapsing discards the built widget and expanding calls the builder again, so nothing inside a
// section survives being closed. Without a builder no holder is made, and a builder returning null
// leaves an empty one. The built widget may come without a parent, since adding it to the holder's
// layout gives it one.
void GroupList::setExpanded(Section& section, bool expanded) {
    paintChevron(section.chevron, expanded);
    if (QVBoxLayout* v = resetSectionContent(section, expanded && builder_))
        if (QWidget* built = builder_(section.table))
            v->addWidget(built);
}

void GroupList::toggle(std::int64_t tableId) {
    const std::optional<std::int64_t> previous = expanded_;
    // Tapping the open table closes it, and tapping another moves the expansion. With 7 open, a
    // tap on 7 leaves nothing open, while a tap on 9 closes 7 and then opens 9. expanded_ changes
    // before the sections are touched because the announcements read it.
    expanded_ = previous == tableId ? std::nullopt : std::optional<std::int64_t>(tableId);
    if (previous && sections_.contains(*previous)) {
        setExpanded(sections_[*previous], false);
        announceExpansion(sections_[*previous]);
    }
    if (expanded_ && sections_.contains(*expanded_)) {
        setExpanded(sections_[*expanded_], true);
        announceExpansion(sections_[*expanded_]);
    }
}

// ---- data explorer

DataExplorerView::DataExplorerView(kit::ProviderContainer& container, std::optional<QString> pageTitle,
                                   LocalizedTitle cardTitle, RowWidgetServices services, GridNavigation navigation,
                                   QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dataExplorer"));
    // The builder runs on each expansion, long after this constructor has returned, so the
    // container must outlive the view.
    kit::ProviderContainer* containerPtr = &container;
    // Copied before services is moved into the list below; reading it from services after that
    // move would be wrong.
    std::shared_ptr<BoardDataSource> source = services.dataSource;
    auto builder = [containerPtr, pageTitle, source, navigation](const DataTableDto& table) -> QWidget* {
        // Read like a stored widget: no id, so the grid loads without a widget id and shows no title.
        boost::json::object map;
        map["id"] = "";
        map["type"] = "gridBoard";
        map["dataTableId"] = table.dataTableId;
        map["properties"] = boost::json::object{{"hideTitle", true}};
        const WidgetConfigDto widget = WidgetConfigDto::fromJson(kit::JsonReader(map));
        return new GridBoardView(*containerPtr, widget, pageTitle, std::nullopt, navigation, source);
    };
    // The list must exist before inCard puts it into a card. The final false keeps all tables in
    // the order received, without the cap on recent ones.
    list_ = new GroupList(
        std::move(services), builder, [](const AppLocalizations& l) { return l.explorerNoTables(); }, false);
    inCard(this, list_, cardTitle);
}

// ---- last update

LastUpdateSection::LastUpdateSection(std::shared_ptr<BoardViewsApi> views, std::int64_t tableId, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("lastUpdateSection"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // The first face is laid out before the request starts, so the section has content while
    // waiting. There is no wait for a show event, because the section is only built when its table
    // is expanded, and each new expansion asks again.
    present();
    kit::startDetached("pages", fetch(std::move(views), tableId));
}

// views is taken by value so that the coroutine frame shares ownership of the API for the whole
// request.
QCoro::Task<void> LastUpdateSection::fetch(std::shared_ptr<BoardViewsApi> views, std::int64_t tableId) {
    auto asking = views->lastUpdates(tableId);
    auto landing = rowparts::landAnswer(std::move(asking), guard_.token(), changes_, error_);
    if (!co_await std::move(landing))
        co_return;
    pending_ = false;
    present();
}

void LastUpdateSection::present() {
    QVBoxLayout* column = rowparts::replaceContent(content_, this, 0);
    if (pending_) {
        column->addWidget(thinProgress(content_));
    } else if (error_) {
        column->addWidget(errorText(QStringLiteral("lastUpdateError"), error_, content_));
    } else if (changes_.isEmpty()) {
        QLabel* empty = smallText(QStringLiteral("lastUpdateEmpty"), content_);
        bindText(empty, [](const AppLocalizations& l) { return l.explorerNoRecentChanges(); });
        column->addWidget(empty);
    } else {
        for (const LastUpdateDto& change : changes_) {
            auto* line = new QWidget(content_);
            line->setObjectName(QStringLiteral("lastUpdateLine"));
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 4, 0, 4);
            h->setSpacing(12);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(0);
            QLabel* name = kit::ui::makePlainLabel(change.columnName, line);
            name->setObjectName(QStringLiteral("lastUpdateColumn"));
            name->setProperty("textRole", "bodyMedium");
            texts->addWidget(name);
            // An absent value and an empty one both show as a dash, so a cleared cell still has a
            // visible second line.
            const QString value = change.value && !change.value->isEmpty() ? *change.value : QStringLiteral("—");
            auto* shown = new rowparts::LineLimitedLabel(value, 2, line);
            shown->setObjectName(QStringLiteral("lastUpdateValue"));
            shown->setProperty("textRole", "bodySmall");
            texts->addWidget(shown);
            h->addLayout(texts, 1);
            QLabel* time = kit::ui::makePlainLabel(lastUpdateTimeText(change.updatedAt), line);
            time->setObjectName(QStringLiteral("lastUpdateTime"));
            time->setProperty("textRole", "bodySmall");
            rowparts::setOutline(time);
            // Aligned to the top so the time stays level with the column name when the value below
            // takes two lines.
            h->addWidget(time, 0, Qt::AlignTop);
            column->addWidget(line);
        }
    }
    layout_->addWidget(content_);
}

LastUpdateView::LastUpdateView(LocalizedTitle cardTitle, RowWidgetServices services, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("lastUpdate"));
    // Copied before services is moved into the list, since the builder needs the API for each
    // section it creates.
    std::shared_ptr<BoardViewsApi> views = services.views;
    auto builder = [views](const DataTableDto& table) -> QWidget* {
        return new LastUpdateSection(views, table.dataTableId);
    };
    // The final true sorts by latest update and keeps only the most recent tables.
    list_ = new GroupList(
        std::move(services), builder, [](const AppLocalizations& l) { return l.explorerNoRecentChanges(); }, true);
    inCard(this, list_, cardTitle);
}

// ---- file explorer

FileExplorerView::FileExplorerView(kit::ProviderContainer& container, LocalizedTitle cardTitle,
                                   RowWidgetServices services, QWidget* parent)
    : QWidget(parent), container_(container), services_(std::move(services)) {
    setObjectName(QStringLiteral("fileExplorer"));
    auto* body = new QWidget;
    layout_ = new QVBoxLayout(body);
    layout_->setContentsMargins(0, 0, 0, 0);
    // The body joins the card before it has any content; present() then fills it through layout_,
    // so layout_ must be set by this point.
    inCard(this, body, cardTitle);
    present();
}

FileExplorerView::Face FileExplorerView::face() const {
    if (pending_)
        return Face::Loading;
    if (error_)
        return Face::Failed;
    return groups_.isEmpty() ? Face::Empty : Face::Groups;
}

void FileExplorerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    start();
}

void FileExplorerView::start() {
    if (started_)
        return;
    started_ = true;
    kit::startDetached("pages", fetchGroups());
}

QCoro::Task<void> FileExplorerView::fetchGroups() {
    std::shared_ptr<BoardViewsApi> views = services_.views;
    auto asking = views->fileGroups();
    auto landing = rowparts::landAnswer(std::move(asking), guard_.token(), groups_, error_);
    if (!co_await std::move(landing))
        co_return;
    pending_ = false;
    present();
}

void FileExplorerView::present() {
    sections_.clear();
    QVBoxLayout* column = rowparts::replaceContent(content_, nullptr, 0);
    if (!addListState(column, content_, pending_, error_, groups_.isEmpty(),
                      [](const AppLocalizations& l) { return l.explorerNoFiles(); })) {
        for (const FileGroupDto& group : groups_) {
            // Identifier and category together identify a section in the map, in expanded_ and in
            // the object name. When two groups give the same key the first is kept and later ones
            // are skipped, because a second insert would overwrite the entry and orphan the first
            // section's widgets.
            const QString key = group.identifier + group.category;
            if (sections_.contains(key))
                continue;
            Section section;
            section.group = group;
            QLabel* count = smallText(QStringLiteral("sectionCount"), nullptr);
            count->setWordWrap(false);
            count->setText(QString::number(group.fileCount));
            rowparts::TapArea* line =
                sectionLine(QStringLiteral("folder"), group.title, count, nullptr, QStringLiteral("sectionLine"));
            connect(line, &rowparts::TapArea::activated, this, [this, key] { toggle(key); });
            announceExpander(line, [this, key] { return expanded_ == key; });
            addSection(section, column, content_, QStringLiteral("fileGroup-") + key, line);
            sections_.insert(key, section);
        }
    }
    layout_->addWidget(content_);
    // The new sections start without content, so the files of the expanded group, if there is one,
    // are put back from the stored state.
    showFiles();
}

void FileExplorerView::toggle(const QString& key) {
    if (expanded_ == key) {
        expanded_.reset();
        ++filesGeneration_; // an answer still on its way is no longer shown
        showFiles();
        announceExpansion(sections_.value(key));
        return;
    }
    // A key that has no section is ignored before expanded_ changes, so a group that is not listed
    // cannot become the open one.
    const auto found = sections_.constFind(key);
    if (found == sections_.constEnd())
        return;
    const std::optional<QString> previous = expanded_;
    // Must be set before loadFiles, whose redraw compares each key with expanded_. That one redraw
    // both closes the previous section and opens this one, so only the announcements remain to be
    // made.
    expanded_ = key;
    loadFiles(found->group);
    if (previous)
        announceExpansion(sections_.value(*previous));
    announceExpansion(sections_.value(key));
}

// Asks again for the open group after a failure, and does nothing when no group is open or its
// section is gone.
void FileExplorerView::reloadFiles() {
    if (!expanded_ || !sections_.contains(*expanded_))
        return;
    loadFiles(sections_.value(*expanded_).group);
}

// The previous files and error are cleared and the progress line is drawn before the request goes
// out, so one group's files never appear under another. Raising the generation here makes every
// earlier request outdated.
void FileExplorerView::loadFiles(const FileGroupDto& group) {
    filesPending_ = true;
    filesError_ = nullptr;
    files_.clear();
    showFiles();
    kit::startDetached("pages", fetchFiles(group, ++filesGeneration_));
}

// The group is copied into the coroutine because the caller's reference points into a section, or
// a temporary copy of one, that may be gone before the answer arrives.
QCoro::Task<void> FileExplorerView::fetchFiles(FileGroupDto group, std::uint64_t generation) {
    // Taken before the first suspension, because afterwards the widget may no longer exist to ask
    // for it.
    const kit::LifeToken alive = guard_.token();
    std::shared_ptr<FileApi> files = services_.files;
    std::exception_ptr failure;
    QList<FileItemDto> listed;
    try {
        auto asking = files->listFiles(group.category, group.identifier);
        listed = co_await std::move(asking);
    } catch (...) {
        // The failure is stored instead of handled here, so that success and failure pass the same
        // check below and an outdated error is dropped just like an outdated list.
        failure = std::current_exception();
    }
    // Only the newest request of the expanded group lands.
    if (!alive || generation != filesGeneration_)
        co_return;
    filesPending_ = false;
    filesError_ = failure;
    files_ = std::move(listed);
    showFiles();
}

// Passes over all sections: each loses its old content, and only the expanded one gets a new
// holder with the progress line, the error and retry button, or the files. Safe to repeat, since
// it draws purely from the stored state.
void FileExplorerView::showFiles() {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        QVBoxLayout* v = resetSectionContent(it.value(), expanded_ == it.key());
        if (!v)
            continue;
        QWidget* holder = it.value().content;
        v->setSpacing(4);
        if (filesPending_) {
            v->addWidget(thinProgress(holder));
        } else if (filesError_) {
            v->addWidget(errorText(QStringLiteral("fileExplorerError"), filesError_, holder));
            QPushButton* retry = rowparts::textButton(
                QStringLiteral("fileExplorerRetry"), [](const AppLocalizations& l) { return l.explorerRetry(); },
                holder);
            connect(retry, &QPushButton::clicked, this, [this] { reloadFiles(); });
            v->addWidget(retry, 0, Qt::AlignLeft);
        } else {
            v->addWidget(new FileListBody(container_, files_, false, holder));
        }
    }
}

// ---- auto import

AutoImportView::AutoImportView(WidgetConfigDto widget, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("autoImport"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("autoImportButton"));
    button->setProperty("variant", "outlined");
    button->setEnabled(false);
    button->setIconSize(QSize(18, 18));
    // The widget's configuration is captured by value, so the label can be worked out again when
    // the language changes, after the constructor's argument is gone.
    bindText(button, [widget](const AppLocalizations& l) { return autoImportLabel(l, widget); });
    bindStyle(button, [button](const kit::theme::ThemeData& theme) {
        const QColor muted = rgba(theme.colors.onSurface);
        QColor faded = muted;
        // The button stays disabled, and the icon's faded look is drawn into the pixmap itself:
        // the theme's text colour at 38 percent opacity.
        faded.setAlphaF(0.38);
        button->setIcon(QIcon(
            kit::ui::IconFont::instance().pixmap(QStringLiteral("download"), 18, faded, button->devicePixelRatioF())));
    });
    column->addWidget(button);
    QLabel* note = smallText(QStringLiteral("autoImportNote"), this);
    note->setAlignment(Qt::AlignHCenter);
    bindText(note, [](const AppLocalizations& l) { return l.explorerAvailableOnWeb(); });
    column->addWidget(note);
}

} // namespace vl
