// The room's to-do actions in a small host: consent, the panel, the to-do sheet and adding a to-do to a board
// through the board target sheet.
#include "app/chat/chat_channels.h"
#include "app/config/locale.h"
#include "app/l10n/bind_text.h"
#include "app/screens/dm/todo/board_target_sheet.h"
#include "app/writes/create_doubts.h"
#include "app/screens/dm/todo/chat_todo_actions.h"
#include "app/screens/dm/todo/todo_panel.h"
#include "app/screens/dm/todo/todo_sheet.h"
#include "kit/async/clock.h"
#include "kit/async/detached.h"
#include "kit/http/http_error.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/provider_container.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/chat/todo/chat_todo_fakes.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/accessibility_walk.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {
namespace {

using test::FakeTodoApi;

const QString kViewsChannel = QStringLiteral("c1");

ViewerColumnDto viewerColumn(std::int64_t id, const char* name, const char* blockType) {
    ViewerColumnDto c;
    c.columnId = id;
    c.columnName = QString::fromLatin1(name);
    c.blockType = QString::fromLatin1(blockType);
    return c;
}

PageDto page(const char* id, const char* name, std::optional<QString> parent = std::nullopt, bool selector = false) {
    PageDto p;
    p.id = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    p.parentId = std::move(parent);
    p.isSelectorBox = selector;
    return p;
}

class FakeBoardSource final : public BoardTargetSource {
public:
    QCoro::Task<QList<PageDto>> pages() override {
        auto copy = pageList; // QCoro moves from a returned member
        co_return copy;
    }
    QCoro::Task<QList<DataTableDto>> tables() override {
        if (tablesError)
            std::rethrow_exception(tablesError);
        auto copy = tableList;
        co_return copy;
    }
    QCoro::Task<PageLayoutContentDto> layout(QString pageId) override {
        calls << QStringLiteral("layout ") + pageId;
        if (layoutGate.contains(pageId)) {
            while (!released.contains(pageId))
                co_await kit::delay(10);
        }
        auto copy = layouts.value(pageId);
        co_return copy;
    }
    QCoro::Task<ViewerMetaDto> meta(std::int64_t tableId) override {
        calls << QStringLiteral("meta %1").arg(tableId);
        while (metaGate && !metaReleased)
            co_await kit::delay(10);
        ViewerMetaDto m;
        m.columns = columns;
        co_return m;
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t tableId, QList<CellValue> cells) override {
        QStringList parts;
        for (const auto& c : cells)
            parts << c.toString();
        calls << QStringLiteral("add %1 ").arg(tableId) + parts.join(QLatin1Char(' '));
        if (meanwhile)
            std::exchange(meanwhile, {})();
        if (std::exchange(sameRowMeanwhile, false)) {
            ViewerRowDto theirs;
            theirs.rowNum = stored.isEmpty() ? 1 : stored.lastKey() + 1;
            theirs.dataRowId = nextDataRowId++;
            for (const auto& c : cells)
                theirs.cells.insert(QString::number(c.columnField), c.cellValue);
            stored.insert(theirs.rowNum, theirs);
        }
        ViewerAddRowResponseDto answer;
        answer.success = !rejectNext;
        if (rejectNext) {
            answer.errorCode = QStringLiteral("ROW_LOCKED");
            rejectNext = false;
        } else if (!cutNext || cutNext == Cut::doneThenCut) {
            ViewerRowDto row;
            row.rowNum = stored.isEmpty() ? 1 : stored.lastKey() + 1;
            row.dataRowId = nextDataRowId++;
            for (const auto& c : cells)
                row.cells.insert(QString::number(c.columnField), c.cellValue);
            stored.insert(row.rowNum, row);
            answer.field = row.rowNum;
        }
        if (cutNext) {
            // The connection closed once the add was sent: done or not, no answer came.
            cutNext.reset();
            rowsUnreadable = rowsUnreadable || unreadableOnceSent;
            kit::http::HttpError cut(kit::http::ErrorKind::connectionError, {}, std::nullopt, QStringLiteral("cut"));
            cut.setClosedAfterSending(true);
            throw cut;
        }
        co_return answer;
    }
    QCoro::Task<ViewerRowsDto> newestRows(std::int64_t, std::int64_t limit, std::int64_t offset) override {
        if (rowsUnreadable)
            throw test::httpStatus(503);
        QList<ViewerRowDto> newest = stored.values();
        std::sort(newest.begin(), newest.end(), [](const ViewerRowDto& a, const ViewerRowDto& b) {
            return a.dataRowId.value_or(0) > b.dataRowId.value_or(0);
        });
        co_return ViewerRowsDto{newest.mid(offset, limit), static_cast<std::int64_t>(newest.size())};
    }
    std::shared_ptr<CreateDoubts> doubts() override {
        return memberDoubts ? memberDoubts : BoardTargetSource::doubts();
    }
    std::optional<QString> rememberedText() const override { return remembered; }
    void remember(QString encoded) override {
        remembered = encoded;
        if (changed)
            changed();
    }
    kit::Subscription watchRemembered(std::function<void()> onChange) override {
        changed = std::move(onChange);
        return kit::Subscription([this] { changed = nullptr; });
    }

    QStringList calls;
    QList<PageDto> pageList;
    QList<DataTableDto> tableList;
    std::exception_ptr tablesError;
    QHash<QString, PageLayoutContentDto> layouts;
    QSet<QString> layoutGate;
    QSet<QString> released;
    bool metaGate = false;
    bool metaReleased = false;
    QList<ViewerColumnDto> columns;
    bool rejectNext = false;
    enum class Cut { doneThenCut, cutUndone };
    std::optional<Cut> cutNext;
    bool rowsUnreadable = false;
    bool unreadableOnceSent = false;         // the rows turn unreadable once an add is cut
    QMap<std::int64_t, ViewerRowDto> stored; // by row number: a number freed by a delete is given again
    std::int64_t nextDataRowId = 1;          // a row id is never given twice
    std::function<void()> meanwhile;         // runs while an add is on its way, before the service handles it
    bool sameRowMeanwhile = false; // a teammate adds a row of the same values while the next add is on its way
    std::optional<QString> remembered;
    std::function<void()> changed;
    std::shared_ptr<CreateDoubts> memberDoubts; // the container's, as the app's source gives
};

WidgetConfigDto boardWidget(std::int64_t table, const char* title) {
    WidgetConfigDto w;
    w.dataTableId = table;
    w.properties = boost::json::object{{"widgetTitle", title}};
    return w;
}

DataTableDto table(std::int64_t id, const char* name) {
    DataTableDto t;
    t.dataTableId = id;
    t.name = QString::fromLatin1(name);
    return t;
}

class ChatTodoViewsTest : public test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        kit::prefs::PrefsStore::setSharedPath(dir.filePath(QStringLiteral("prefs.json")));
        chatTodoApiFactoryForTesting() = [this] { return api; };
        source = std::make_shared<FakeBoardSource>();
        source->memberDoubts = createDoubts(container);
        source->pageList = {page("p1", "Projects", std::nullopt, true), page("p2", "Launch plan", QStringLiteral("p1")),
                            page("p3", "Team wiki")};
        source->tableList = {table(10, "Tasks"), table(11, "Bugs")};
        source->layouts[QStringLiteral("p2")].widgets = {boardWidget(10, "Launch tasks")};
        source->layouts[QStringLiteral("p3")].widgets = {boardWidget(10, "Tasks"), boardWidget(11, "Bugs")};
        source->columns = {viewerColumn(1, "Task", "text_block"), viewerColumn(2, "Due", "date_block"),
                           viewerColumn(3, "Owner", "user_block"), viewerColumn(4, "Notes", "long_text_block")};

        host = std::make_unique<QWidget>();
        host->resize(430, 720);
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        panel = new TodoPanel(host.get());
        column->addWidget(panel);
        column->addStretch(1);
        snacks = new kit::ui::SnackBarHost(host.get());
        actions = new ChatTodoActions(container, nullptr, kViewsChannel, host.get());
        actions->setBoardTargetSource(source);
        actions->setJumpToMessage([this](const QString& id) { jumped << id; });
        actions->attachPanel(panel);
        host->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        for (int i = 0; i < 5; ++i) {
            if (auto* overlay = kit::ui::ModalOverlay::topmost(); overlay && !overlay->isFinished())
                overlay->finish();
            QApplication::processEvents();
        }
        host.reset();
        chatTodoApiFactoryForTesting() = nullptr;
        kit::prefs::PrefsStore::setSharedPath({});
        ScreenTest::TearDown();
    }
    template <class W>
    W* inOverlay(const QString& name) {
        auto* overlay = kit::ui::ModalOverlay::topmost();
        return overlay ? overlay->findChild<W*>(name) : nullptr;
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    void loadWith(QList<TodoSuggestionDto> items) {
        api->list = std::move(items);
        actions->loadTodos();
        settle();
    }

    QTemporaryDir dir;
    kit::ProviderContainer container;
    std::shared_ptr<FakeTodoApi> api = std::make_shared<FakeTodoApi>();
    std::shared_ptr<FakeBoardSource> source;
    std::unique_ptr<QWidget> host;
    TodoPanel* panel = nullptr;
    kit::ui::SnackBarHost* snacks = nullptr;
    ChatTodoActions* actions = nullptr;
    QStringList jumped;
};

// The back arrow of the step on show (each step has its own).
QToolButton* backOf(QWidget& sheet) {
    QApplication::processEvents();
    for (auto* b : sheet.findChildren<QToolButton*>(QStringLiteral("boardTargetBack")))
        if (b->isVisible())
            return b;
    return nullptr;
}

// The ids of the pages the sheet lists, in order; none while it shows a message instead.
QStringList listedPages(const BoardTargetSheet& sheet) {
    QStringList ids;
    if (!sheet.pageList()->isVisibleTo(&sheet))
        return ids;
    for (const BoardTargetPageRow& row : sheet.pageModel()->items())
        ids << row.page.id;
    return ids;
}

void clickPage(BoardTargetSheet& sheet, const QString& id) {
    const QModelIndex index = sheet.pageModel()->index(sheet.pageModel()->rowOf(id));
    ASSERT_TRUE(index.isValid()) << id.toStdString();
    sheet.pageList()->scrollTo(index);
    QTest::mouseClick(sheet.pageList()->viewport(), Qt::LeftButton, {}, sheet.pageList()->visualRect(index).center());
}

TodoSuggestionDto launchTodo() {
    TodoSuggestionDto s = test::suggestion(QStringLiteral("41"), QStringLiteral("Send the launch checklist"));
    s.dueDate = QStringLiteral("2026-03-04");
    s.dueTime = QStringLiteral("15:30");
    s.assigneeUserId = QStringLiteral("900");
    s.sourceMessageIds = {QStringLiteral("501"), QStringLiteral("502")};
    s.reason = QStringLiteral("Mina asked for it before Friday");
    return s;
}

TEST_F(ChatTodoViewsTest, PanelFollowsStateAndFolds) {
    EXPECT_FALSE(panel->isVisible()); // nothing to show takes no space
    TodoSuggestionDto undated = test::suggestion(QStringLiteral("42"), QStringLiteral("Book the review room"));
    undated.dueDate = QStringLiteral("soon");
    loadWith({launchTodo(), undated});
    ASSERT_TRUE(panel->isVisible());
    auto* header = panel->findChild<QPushButton*>(QStringLiteral("todoPanelHeader"));
    EXPECT_EQ(header->accessibleName(), QStringLiteral("To-do suggestions 2"));
    EXPECT_EQ(header->accessibleDescription(), QStringLiteral("Hide to-do suggestions"));
    EXPECT_EQ(panel->cardModel()->rowOf(QStringLiteral("42")), 1);
    saveBothThemes(*host, QStringLiteral("chat_todo_panel"));

    header->click();
    EXPECT_TRUE(actions->isPanelCollapsed());
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("todoPanelCards"))->isVisible());
    EXPECT_EQ(header->accessibleDescription(), QStringLiteral("Show to-do suggestions"));
    header->click();
    EXPECT_FALSE(actions->isPanelCollapsed());
    actions->setTyping(true);
    EXPECT_FALSE(panel->findChild<QWidget*>(QStringLiteral("todoPanelCards"))->isVisible());
}

// The panel with cards: every card, the header and the card actions are named and say what they are.
TEST_F(ChatTodoViewsTest, PanelWithCardsIsNamedForAssistiveTools) {
    loadWith({launchTodo(), test::suggestion(QStringLiteral("42"), QStringLiteral("Book the review room"))});
    ASSERT_TRUE(panel->isVisible());
    const QList<test::FocusableElement> elements = test::focusableElements(host.get());
    EXPECT_TRUE(test::unnamed(elements).isEmpty()) << test::unnamed(elements).join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(test::misroled(elements).isEmpty())
        << test::misroled(elements).join(QStringLiteral("; ")).toStdString();
    QStringList cards;
    for (const auto& e : elements)
        if (e.role == QAccessible::ListItem)
            cards << e.name;
    EXPECT_EQ(cards, (QStringList{QStringLiteral("Send the launch checklist, 3. 4 (Wed) 15:30"),
                                  QStringLiteral("Book the review room")}));
}

// A reload with one card retitled keeps the current card and the scroll; Enter on it then opens its sheet.
TEST_F(ChatTodoViewsTest, PanelKeepsItsPlaceAcrossAReload) {
    const auto cards = [](const QString& retitled) {
        QList<TodoSuggestionDto> items;
        for (int i = 1; i <= 12; ++i)
            items << test::suggestion(QString::number(i), i == 8 ? retitled : QStringLiteral("To-do %1").arg(i));
        return items;
    };
    loadWith(cards(QStringLiteral("To-do 8")));
    QListView* list = panel->cards();
    ASSERT_TRUE(list->isVisible());
    list->setFocus();
    list->setCurrentIndex(panel->cardModel()->index(9));
    list->scrollTo(panel->cardModel()->index(9), QAbstractItemView::PositionAtBottom);
    const int scroll = list->verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    loadWith(cards(QStringLiteral("Call the printer")));
    EXPECT_EQ(panel->cardModel()->index(7).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Call the printer"));
    EXPECT_EQ(list->currentIndex().row(), 9);
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->verticalScrollBar()->value(), scroll);

    QTest::keyClick(list, Qt::Key_Return);
    settle();
    auto* title = inOverlay<QLabel>(QStringLiteral("todoSheetTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("To-do 10"));
}

TEST_F(ChatTodoViewsTest, WhenLabel) {
    TodoSuggestionDto s;
    EXPECT_EQ(todoWhenLabel(s, QStringLiteral("en_US")), std::nullopt);
    s.dueDate = QStringLiteral("not a date");
    s.dueTime = QStringLiteral("  ");
    EXPECT_EQ(todoWhenLabel(s, QStringLiteral("en_US")), std::nullopt);
    s.dueTime = QStringLiteral(" 9:00 ");
    EXPECT_EQ(todoWhenLabel(s, QStringLiteral("en_US")), QStringLiteral("9:00"));
    s.dueDate = QStringLiteral("2026-03-04");
    EXPECT_EQ(todoWhenLabel(s, QStringLiteral("en_US")), QStringLiteral("3. 4 (Wed) 9:00"));
}

TEST_F(ChatTodoViewsTest, ConsentIsAskedUntilAcceptedAndThenNeverAgain) {
    api->analysis = TodoAnalysisDto{{launchTodo()}, false};
    kit::startDetached("test", actions->findTodos());
    settle();
    auto* cancel = inOverlay<QPushButton>(QStringLiteral("dialogCancelButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(inOverlay<QLabel>(QStringLiteral("dialogMessage"))->text(),
              QStringLiteral("Recent messages in this chat will be sent to an AI service (Torvel AI) to find to-dos."));
    cancel->click();
    settle();
    EXPECT_TRUE(api->take().isEmpty());

    kit::startDetached("test", actions->findTodos());
    settle();
    auto* confirm = inOverlay<QPushButton>(QStringLiteral("dialogConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settle();
    EXPECT_EQ(api->take(), QStringList{"analyze c1"});
    EXPECT_EQ(actions->state().items.size(), 1);

    // A found analysis opens the folded panel again; "none" and "no new messages" say so.
    actions->setPanelCollapsed(true);
    api->analysis = TodoAnalysisDto{{launchTodo()}, false};
    kit::startDetached("test", actions->findTodos());
    settle();
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr); // no second consent
    EXPECT_FALSE(actions->isPanelCollapsed());
    api->analysis = TodoAnalysisDto{{}, true};
    kit::startDetached("test", actions->findTodos());
    settle();
    EXPECT_EQ(snacks->currentText(), QStringLiteral("No new messages to look through"));
    api->analysis = TodoAnalysisDto{{}, false};
    kit::startDetached("test", actions->findTodos());
    settle();
    EXPECT_EQ(snacks->currentText(), QStringLiteral("No to-dos found in the conversation"));
    api->analyzeError = std::make_exception_ptr(test::httpStatus(429, "RATE_LIMITED"));
    kit::startDetached("test", actions->findTodos());
    settle();
    EXPECT_EQ(snacks->currentText(), QStringLiteral("Please try again shortly"));
}

TEST_F(ChatTodoViewsTest, TodoSheetJumpsToTheSourceAndDeletes) {
    TodoSuggestionDto noSource = test::suggestion(QStringLiteral("43"), QStringLiteral("Reply to legal"));
    loadWith({launchTodo(), noSource});
    kit::startDetached("test", actions->openTodo(launchTodo()));
    settle();
    auto* sheet = kit::ui::ModalOverlay::topmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("todoSheetWhen")), nullptr);
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("todoSheetReason")), nullptr);
    saveBothThemes(*host, QStringLiteral("chat_todo_sheet"));
    inOverlay<QPushButton>(QStringLiteral("todoViewSource"))->click();
    settle();
    EXPECT_EQ(jumped, QStringList{"501"});

    kit::startDetached("test", actions->openTodo(noSource));
    settle();
    EXPECT_FALSE(inOverlay<QPushButton>(QStringLiteral("todoViewSource"))->isEnabled());
    EXPECT_EQ(inOverlay<QWidget>(QStringLiteral("todoSheetWhen")), nullptr);
    api->statusErrors = {std::make_exception_ptr(test::httpStatus(500))};
    inOverlay<QPushButton>(QStringLiteral("todoDelete"))->click();
    settle();
    EXPECT_EQ(actions->state().items.size(), 2); // the failed dismiss keeps it
    EXPECT_FALSE(snacks->currentText().isEmpty());

    kit::startDetached("test", actions->openTodo(noSource));
    settle();
    inOverlay<QPushButton>(QStringLiteral("todoDelete"))->click();
    settle();
    ASSERT_EQ(actions->state().items.size(), 1);
    EXPECT_EQ(actions->state().items.first().id, QStringLiteral("41"));
}

TEST_F(ChatTodoViewsTest, AddToBoardThroughASingleBoardPage) {
    ChannelDto channel;
    channel.id = kViewsChannel;
    channel.members = {ChannelMemberDto{QStringLiteral("900")}, ChannelMemberDto{QStringLiteral("901")}};
    container.notifier(chatChannelsProvider).upsertFromServer(channel);
    TodoSuggestionDto todo = launchTodo();
    todo.assigneeUserId = QStringLiteral("777"); // not a member: offered last
    const auto candidates = actions->assigneeCandidates(todo);
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates.last().userId, QStringLiteral("777"));

    loadWith({launchTodo()});
    kit::startDetached("test", actions->openTodo(launchTodo()));
    settle();
    inOverlay<QPushButton>(QStringLiteral("todoAddToBoard"))->click();
    settle();
    auto* sheet = inOverlay<BoardTargetSheet>(QStringLiteral("boardTargetSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->step(), BoardTargetSheet::Step::pages);
    EXPECT_FALSE(listedPages(*sheet).contains(QStringLiteral("p1"))); // a selector box
    saveBothThemes(*host, QStringLiteral("board_target_pages"));

    clickPage(*sheet, QStringLiteral("p2"));
    settle();
    ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::form); // the only board is chosen at once
    EXPECT_EQ(sheet->mapping(), (BoardMapping{1, 2, 3}));
    EXPECT_EQ(sheet->date(), QDate(2026, 3, 4));
    EXPECT_EQ(sheet->time(), QTime(15, 30));
    EXPECT_EQ(sheet->assigneeId(), QStringLiteral("900"));
    saveBothThemes(*host, QStringLiteral("board_target_form"));

    source->rejectNext = true;
    auto* add = sheet->findChild<QPushButton*>(QStringLiteral("boardTargetAdd"));
    add->click();
    settle();
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("boardTargetSaveError"))->isVisible());
    EXPECT_FALSE(source->remembered); // remembered only after a row was added
    EXPECT_TRUE(add->isEnabled());
    add->click();
    settle();
    EXPECT_EQ(source->calls.filter(QStringLiteral("add 10")).size(), 2);
    EXPECT_EQ(source->calls.last(),
              QStringLiteral("add 10 CellValue(1, Send the launch checklist) CellValue(2, 2026-03-04)"));
    // The panel drops it at once and the room says so, before the service confirmed.
    EXPECT_TRUE(actions->state().items.isEmpty());
    EXPECT_EQ(snacks->currentText(), QStringLiteral("Added to board"));
    EXPECT_TRUE(api->take().contains(QStringLiteral("added 41")));
    const auto memory = BoardTargetMemory::decode(source->remembered);
    ASSERT_TRUE(memory);
    EXPECT_EQ(*memory, (BoardTargetMemory{10, BoardMapping{1, 2, 3}, QStringLiteral("p2")}));
    EXPECT_EQ(kit::ui::ModalOverlay::topmost(), nullptr);
}

// Each step chosen by the keyboard keeps the focus in the sheet, on what the new step offers first (the back
// arrow while it loads), never on the screen behind the scrim.
TEST_F(ChatTodoViewsTest, BoardSheetKeepsTheFocusInsideAsItsStepsChange) {
    auto* behind = new QPushButton(QStringLiteral("Home"), host.get()); // like the bottom bar's first button
    host->layout()->addWidget(behind);
    behind->show();
    loadWith({launchTodo()});
    kit::startDetached("test", actions->openTodo(launchTodo()));
    settle();
    inOverlay<QPushButton>(QStringLiteral("todoAddToBoard"))->click();
    settle();
    auto* sheet = inOverlay<BoardTargetSheet>(QStringLiteral("boardTargetSheet"));
    ASSERT_NE(sheet, nullptr);
    QListView* list = sheet->pageList();
    const auto chooseByKeyboard = [&](const char* id) {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(sheet->pageModel()->index(sheet->pageModel()->rowOf(QString::fromLatin1(id))));
        QTest::keyClick(list, Qt::Key_Return);
        settle();
    };

    // Two boards, whose page loads a while: the arrow holds the focus, then the first board takes it.
    source->layoutGate = {QStringLiteral("p3")};
    chooseByKeyboard("p3");
    ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::boards);
    EXPECT_EQ(QApplication::focusWidget(), backOf(*sheet));
    source->released.insert(QStringLiteral("p3"));
    QTest::qWait(50);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), sheet->findChild<QPushButton*>(QStringLiteral("boardTargetBoard-10")));

    QToolButton* back = backOf(*sheet);
    back->setFocus(Qt::TabFocusReason);
    QTest::keyClick(back, Qt::Key_Space);
    settle();
    ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::pages);
    EXPECT_EQ(QApplication::focusWidget(), list);

    // A single board is chosen at once: the form's first field.
    chooseByKeyboard("p2");
    ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::form);
    EXPECT_EQ(QApplication::focusWidget(), sheet->findChild<QPlainTextEdit*>(QStringLiteral("boardTargetTitle")));
    EXPECT_FALSE(behind->hasFocus());

    // Every stop of the form is a named control: the area the fields scroll in is none.
    const QList<test::FocusableElement> elements = test::focusableElements(sheet);
    EXPECT_TRUE(test::unnamed(elements).isEmpty()) << test::unnamed(elements).join(QStringLiteral("; ")).toStdString();
    auto* form = sheet->findChild<QScrollArea*>(QStringLiteral("boardTargetForm"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->accessibleName(), QStringLiteral("The row to add"));
}

// A page with a single board picked in a new sheet, by keyboard or by mouse, while its layout and then the
// board's columns load a while as they do over the network: the form's arrow holds the focus meanwhile, then
// Title takes it, so typing goes to the title.
TEST_F(ChatTodoViewsTest, BoardSheetFocusesTitleOnceASlowSingleBoardPageIsPicked) {
    for (const bool byMouse : {false, true}) {
        const char* how = byMouse ? "mouse" : "keyboard";
        source->layoutGate = {QStringLiteral("p2")};
        source->released.clear();
        source->metaGate = true;
        source->metaReleased = false;
        QWidget window;
        window.resize(430, 720);
        auto* column = new QVBoxLayout(&window);
        auto* sheet = new BoardTargetSheet(source, launchTodo(), {}, {}, &window);
        column->addWidget(sheet);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
        QListView* list = sheet->pageList();
        const QModelIndex row = sheet->pageModel()->index(sheet->pageModel()->rowOf(QStringLiteral("p2")));
        if (byMouse) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
        } else {
            list->setFocus(Qt::TabFocusReason);
            list->setCurrentIndex(row);
            QTest::keyClick(list, Qt::Key_Return);
        }
        settle();
        ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::boards) << how;
        source->released.insert(QStringLiteral("p2"));
        QTest::qWait(50);
        settle();
        ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::form) << how;
        EXPECT_EQ(QApplication::focusWidget(), backOf(*sheet)) << how;
        source->metaReleased = true;
        QTest::qWait(50);
        settle();
        auto* title = sheet->findChild<QPlainTextEdit*>(QStringLiteral("boardTargetTitle"));
        EXPECT_EQ(QApplication::focusWidget(), title) << how;
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("!"));
        EXPECT_TRUE(title->toPlainText().contains(QLatin1Char('!'))) << how;
    }
}

TEST_F(ChatTodoViewsTest, BoardSheetRemembersAndRestoresOnlyTheRememberedTable) {
    source->remembered = BoardTargetMemory{11, BoardMapping{4, -1, -1}, QStringLiteral("p3")}.encode();
    BoardTargetSheet sheet(source, launchTodo(), {BoardAssignee{QStringLiteral("900"), QStringLiteral("Mina")}}, {});
    sheet.resize(430, 600);
    sheet.show();
    settle();
    // The remembered page first, with its mark; search keeps it while it matches.
    ASSERT_EQ(listedPages(sheet), (QStringList{QStringLiteral("p3"), QStringLiteral("p2")}));
    EXPECT_TRUE(sheet.pageModel()->item(0).remembered);
    EXPECT_FALSE(sheet.pageModel()->item(1).remembered);
    sheet.findChild<QLineEdit*>(QStringLiteral("boardTargetPageSearch"))->setText(QStringLiteral("zzz"));
    settle();
    EXPECT_TRUE(sheet.pageModel()->items().empty());
    sheet.findChild<QLineEdit*>(QStringLiteral("boardTargetPageSearch"))->clear();
    settle();

    clickPage(sheet, QStringLiteral("p3"));
    settle();
    ASSERT_EQ(sheet.step(), BoardTargetSheet::Step::boards);
    sheet.findChild<QPushButton*>(QStringLiteral("boardTargetBoard-11"))->click();
    settle();
    EXPECT_EQ(sheet.mapping(), (BoardMapping{4, -1, -1}));
    // "Don't add" everywhere leaves nothing to add.
    EXPECT_FALSE(sheet.cells().isEmpty());
    auto* titleColumn = sheet.findChild<QComboBox*>(QStringLiteral("boardTargetTitleColumn"));
    titleColumn->setCurrentIndex(titleColumn->count() - 1);
    emit titleColumn->activated(titleColumn->count() - 1);
    settle();
    EXPECT_TRUE(sheet.cells().isEmpty());
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("boardTargetAdd"))->isEnabled());

    backOf(sheet)->click();
    settle();
    EXPECT_EQ(sheet.step(), BoardTargetSheet::Step::boards); // two boards: back to them
    sheet.findChild<QPushButton*>(QStringLiteral("boardTargetBoard-10"))->click();
    settle();
    EXPECT_EQ(sheet.mapping(), (BoardMapping{1, 2, 3})); // another table: the automatic choice
}

// The date reads in the language's own order and words, not in an English pattern with translated names.
TEST_F(ChatTodoViewsTest, BoardSheetDateFollowsTheLanguage) {
    const struct {
        const char* language;
        const char* text;
    } cases[] = {
        {"en", "Wed, Mar 4, 2026"},
        {"ko", "2026년 3월 4일 (수)"},
        {"ja", "2026年3月4日(水)"},
        {"zh", "2026年3月4日周三"},
    };
    const QLocale before;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const QString language = QString::fromLatin1(c.language);
        setDefaultAppLocale(language);
        scope_->setLocale(language);
        BoardTargetSheet sheet(source, launchTodo(), {}, {});
        sheet.resize(430, 600);
        sheet.show();
        settle();
        clickPage(sheet, QStringLiteral("p2"));
        settle();
        ASSERT_EQ(sheet.step(), BoardTargetSheet::Step::form);
        EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("boardTargetDate"))->text(), QString::fromUtf8(c.text));
    }
    QLocale::setDefault(before);
    scope_->setLocale(QStringLiteral("en"));
}

TEST_F(ChatTodoViewsTest, BoardSheetEdgeCases) {
    source->columns = {viewerColumn(1, "Amount", "number_block")};
    source->layouts[QStringLiteral("p3")].widgets = {};
    TodoSuggestionDto todo = launchTodo();
    todo.dueDate = QStringLiteral("next week");
    BoardTargetSheet sheet(source, todo, {}, {});
    sheet.resize(430, 600);
    sheet.show();
    settle();
    EXPECT_FALSE(sheet.date());
    EXPECT_FALSE(sheet.time());
    EXPECT_FALSE(sheet.assigneeId()); // not among the candidates

    clickPage(sheet, QStringLiteral("p3"));
    settle();
    EXPECT_EQ(sheet.step(), BoardTargetSheet::Step::boards); // no board: says so
    backOf(sheet)->click();
    settle();
    clickPage(sheet, QStringLiteral("p2"));
    settle();
    ASSERT_EQ(sheet.step(), BoardTargetSheet::Step::form);
    EXPECT_TRUE(sheet.noFillableColumns());
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("boardTargetNoFillable"))->isVisible());
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("boardTargetAdd"))->isEnabled());
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("boardTargetTime"))->isEnabled());
    // The pickers: a date enables the time; clearing drops both.
    sheet.findChild<QPushButton*>(QStringLiteral("boardTargetDate"))->click();
    settle();
    auto* calendar = inOverlay<QCalendarWidget>(QString());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->minimumDate(), QDate(QDate::currentDate().year() - 5, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(QDate::currentDate().year() + 10, 12, 31));
    emit calendar->clicked(QDate(2026, 5, 6));
    settle();
    EXPECT_EQ(sheet.date(), QDate(2026, 5, 6));
    ASSERT_TRUE(sheet.findChild<QPushButton*>(QStringLiteral("boardTargetTime"))->isEnabled());
    sheet.findChild<QPushButton*>(QStringLiteral("boardTargetTime"))->click();
    settle();
    auto* timeEdit = inOverlay<QTimeEdit>(QString());
    ASSERT_NE(timeEdit, nullptr);
    EXPECT_EQ(timeEdit->time(), QTime(9, 0));
    timeEdit->setTime(QTime(17, 45));
    for (auto* b : kit::ui::ModalOverlay::topmost()->findChildren<QPushButton*>())
        b->click();
    settle();
    EXPECT_EQ(sheet.time(), QTime(17, 45));
    sheet.findChild<QPushButton*>(QStringLiteral("boardTargetClearDate"))->click();
    EXPECT_FALSE(sheet.date());
    EXPECT_FALSE(sheet.time());
    // Back from a single-board page lands on the page list.
    backOf(sheet)->click();
    settle();
    EXPECT_EQ(sheet.step(), BoardTargetSheet::Step::pages);

    // Page A, then page B before A's layout arrived: only B's boards count.
    source->layoutGate = {QStringLiteral("p2")};
    sheet.openPage(page("p2", "Launch plan"));
    backOf(sheet)->click();
    sheet.openPage(page("p3", "Team wiki"));
    settle();
    source->released.insert(QStringLiteral("p2"));
    QTest::qWait(50);
    settle();
    EXPECT_EQ(sheet.step(), BoardTargetSheet::Step::boards);
}

// The question asked before a to-do whose earlier add may be on the board is added again, when one is open.
kit::ui::ModalOverlay* openQuestion() {
    auto* overlay = kit::ui::ModalOverlay::topmost();
    return overlay && overlay->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton")) ? overlay : nullptr;
}

void answerQuestion(bool addAgain) {
    auto* question = openQuestion();
    ASSERT_NE(question, nullptr);
    QTest::mouseClick(question->findChild<QPushButton*>(addAgain ? QStringLiteral("dialogConfirmButton")
                                                                 : QStringLiteral("dialogCancelButton")),
                      Qt::LeftButton);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// An add whose answer was lost is never counted as added by a row found after it: nothing in a row says whose
// add made it. The sheet says it may have been done; the next press looks first, and while a row holding the
// to-do's values is there (or the rows cannot be read) asks before it adds: Cancel sends nothing, Add adds once.
// A row the service never made is added again without a question. Rows that cannot be read before an add do not
// stop it.
TEST_F(ChatTodoViewsTest, BoardSheetNeverCountsAFoundRowAndAsksBeforeAddingAgain) {
    using Cut = FakeBoardSource::Cut;
    struct Case {
        const char* name;
        std::optional<Cut> cut;
        bool theirsMeanwhile;    // a teammate adds a row of the same values while ours is on its way
        bool unreadableOnceSent; // the rows cannot be read once the answer is lost, nor at the next press
        bool unreadableBefore;   // nor before the add
        bool asked;              // the next press asks first
        int rows;                // in the end, every member's
    };
    const Case cases[] = {
        {"made, then cut: asked before it is added again", Cut::doneThenCut, false, false, false, true, 2},
        {"made, cut, rows unreadable: asked", Cut::doneThenCut, false, true, false, true, 2},
        {"cut before it was made beside a teammate's row of the same values: never taken, asked", Cut::cutUndone, true,
         false, false, true, 2},
        {"cut before it was made: the next press adds it", Cut::cutUndone, false, false, false, false, 1},
        {"rows unreadable before the add: it is still sent", std::nullopt, false, false, true, false, 1},
    };
    const AppLocalizations& l = currentLocalizations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source->stored.clear();
        source->calls.clear();
        source->rowsUnreadable = false;
        source->unreadableOnceSent = false;
        int onAdded = 0;
        BoardTargetSheet sheet(source, launchTodo(), {}, [&onAdded] { ++onAdded; });
        QSignalSpy added(&sheet, &BoardTargetSheet::added);
        sheet.resize(430, 600);
        sheet.show();
        settle();
        clickPage(sheet, QStringLiteral("p2"));
        settle();
        ASSERT_EQ(sheet.step(), BoardTargetSheet::Step::form);
        auto* add = sheet.findChild<QPushButton*>(QStringLiteral("boardTargetAdd"));
        auto* error = sheet.findChild<QLabel*>(QStringLiteral("boardTargetSaveError"));
        const auto sent = [&] { return source->calls.filter(QStringLiteral("add ")).size(); };

        source->cutNext = c.cut;
        source->sameRowMeanwhile = c.theirsMeanwhile;
        source->unreadableOnceSent = c.unreadableOnceSent;
        source->rowsUnreadable = c.unreadableBefore;
        add->click();
        settle();
        EXPECT_EQ(sent(), 1);
        if (c.cut) {
            EXPECT_EQ(added.size(), 0) << "a row found is never counted as the to-do's";
            ASSERT_TRUE(error->isVisible());
            EXPECT_EQ(error->text(), l.writeMayHaveBeenDoneCut()) << "never said to have failed";
            ASSERT_TRUE(add->isEnabled());
            if (c.asked) {
                add->click();
                settle();
                ASSERT_NE(openQuestion(), nullptr);
                answerQuestion(false);
                EXPECT_EQ(sent(), 1) << "declined: nothing sent";
                EXPECT_EQ(added.size(), 0);
                EXPECT_FALSE(error->isVisible());
                source->rowsUnreadable = false;
                add->click();
                settle();
                answerQuestion(true);
            } else {
                add->click();
                settle();
                EXPECT_EQ(openQuestion(), nullptr);
            }
            EXPECT_EQ(sent(), 2);
        }
        EXPECT_EQ(added.size(), 1);
        EXPECT_EQ(source->stored.size(), c.rows);
        EXPECT_EQ(onAdded, 1);
        EXPECT_TRUE(source->remembered);
    }
}

// The doubt of an add outlives its sheet: the to-do is marked in the panel (in words too) while its row may be
// on the board, and a sheet opened again asks before it adds, whether the rows can be read or not. Added when
// told to, the mark goes.
TEST_F(ChatTodoViewsTest, ATodoAddInDoubtIsMarkedAndAskedAboutFromASheetOpenedAgain) {
    const TodoSuggestionDto todo = launchTodo();
    loadWith({todo});
    ASSERT_EQ(panel->cardModel()->count(), 1);
    const auto cardText = [&] { return panel->cardModel()->index(0).data(Qt::AccessibleTextRole).toString(); };
    const AppLocalizations& l = currentLocalizations();
    EXPECT_FALSE(panel->isInDoubt(todo));

    const auto press = [&](std::optional<bool> answer) {
        BoardTargetSheet sheet(source, todo, {}, {});
        QSignalSpy added(&sheet, &BoardTargetSheet::added);
        sheet.resize(430, 600);
        sheet.show();
        settle();
        clickPage(sheet, QStringLiteral("p2"));
        settle();
        EXPECT_EQ(sheet.step(), BoardTargetSheet::Step::form);
        sheet.findChild<QPushButton*>(QStringLiteral("boardTargetAdd"))->click();
        settle();
        if (answer) {
            EXPECT_NE(openQuestion(), nullptr);
            answerQuestion(*answer);
        } else {
            EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("boardTargetSaveError"))->text(),
                      l.writeMayHaveBeenDoneCut());
        }
        return added.size();
    };
    source->cutNext = FakeBoardSource::Cut::doneThenCut;
    source->unreadableOnceSent = true;
    EXPECT_EQ(press(std::nullopt), 0);
    EXPECT_TRUE(panel->isInDoubt(todo)) << "marked where the to-do is listed";
    EXPECT_TRUE(cardText().contains(l.chatTodoAddInDoubt()));

    EXPECT_EQ(press(false), 0);
    EXPECT_EQ(source->calls.filter(QStringLiteral("add ")).size(), 1);
    EXPECT_TRUE(panel->isInDoubt(todo));

    source->rowsUnreadable = false;
    EXPECT_EQ(press(false), 0) << "the row found may be anyone's: asked";
    EXPECT_EQ(source->calls.filter(QStringLiteral("add ")).size(), 1);
    EXPECT_TRUE(panel->isInDoubt(todo));
    EXPECT_EQ(press(true), 1);
    EXPECT_EQ(source->calls.filter(QStringLiteral("add ")).size(), 2);
    EXPECT_FALSE(panel->isInDoubt(todo));
    EXPECT_FALSE(cardText().contains(l.chatTodoAddInDoubt()));
}

// A row number freed by a teammate's delete is given to the next row: a to-do's row stored under it, its answer
// lost, is a new row (its id is new) and may be the to-do's: never said to have failed, and a member who presses
// again is asked and, declining, adds no second row.
TEST_F(ChatTodoViewsTest, ATodoRowUnderAFreedNumberIsNeverSaidToHaveFailed) {
    for (std::int64_t num = 1; num <= 3; ++num) {
        ViewerRowDto theirs;
        theirs.rowNum = num;
        theirs.dataRowId = source->nextDataRowId++;
        theirs.cells.insert(QStringLiteral("1"), QStringLiteral("Their task %1").arg(num));
        source->stored.insert(num, theirs);
    }
    const TodoSuggestionDto todo = launchTodo();
    loadWith({todo});
    kit::startDetached("test", actions->openTodo(todo));
    settle();
    inOverlay<QPushButton>(QStringLiteral("todoAddToBoard"))->click();
    settle();
    QPointer<BoardTargetSheet> sheet = inOverlay<BoardTargetSheet>(QStringLiteral("boardTargetSheet"));
    ASSERT_TRUE(sheet);
    clickPage(*sheet, QStringLiteral("p2"));
    settle();
    ASSERT_EQ(sheet->step(), BoardTargetSheet::Step::form);

    // A teammate deletes the last two rows while the add is on its way; the add is stored, its answer lost.
    source->meanwhile = [this] {
        source->stored.remove(3);
        source->stored.remove(2);
    };
    source->cutNext = FakeBoardSource::Cut::doneThenCut;
    sheet->findChild<QPushButton*>(QStringLiteral("boardTargetAdd"))->click();
    settle();
    ASSERT_EQ(source->stored.size(), 2);
    ASSERT_EQ(source->stored.lastKey(), 2) << "ours took a freed number";
    ASSERT_TRUE(sheet);
    auto* error = sheet->findChild<QLabel*>(QStringLiteral("boardTargetSaveError"));
    EXPECT_EQ(error->text(), currentLocalizations().writeMayHaveBeenDoneCut());
    EXPECT_TRUE(panel->isInDoubt(todo));
    sheet->findChild<QPushButton*>(QStringLiteral("boardTargetAdd"))->click();
    settle();
    answerQuestion(false);
    int ours = 0;
    for (const ViewerRowDto& row : std::as_const(source->stored))
        ours += row.cells.value(QStringLiteral("1")) == todo.title ? 1 : 0;
    EXPECT_EQ(ours, 1) << "one row for the to-do";
    EXPECT_EQ(source->calls.filter(QStringLiteral("add ")).size(), 1);
    EXPECT_TRUE(panel->isInDoubt(todo));
}

TEST_F(ChatTodoViewsTest, BoardSheetShowsTheTableListFailure) {
    source->tablesError = std::make_exception_ptr(test::httpStatus(500));
    BoardTargetSheet sheet(source, launchTodo(), {}, {});
    sheet.show();
    settle();
    EXPECT_NE(sheet.findChild<QPushButton*>(QStringLiteral("boardTargetRetry")), nullptr);
    source->tablesError = nullptr;
    sheet.findChild<QPushButton*>(QStringLiteral("boardTargetRetry"))->click();
    settle();
    EXPECT_TRUE(listedPages(sheet).contains(QStringLiteral("p2")));
}

// Narrowing and clearing the search updates the page list row by row: the current page and the focus stay
// (the scroll follows the shorter list), and Enter opens the current page.
TEST_F(ChatTodoViewsTest, BoardSheetPageListKeepsTheCurrentPageWhileSearching) {
    source->pageList.clear();
    for (int i = 1; i <= 30; ++i)
        source->pageList << page(QByteArray("q" + QByteArray::number(i)).constData(),
                                 QByteArray((i % 2 ? "Odd " : "Even ") + QByteArray::number(i)).constData());
    BoardTargetSheet sheet(source, launchTodo(), {}, {});
    sheet.resize(430, 500);
    sheet.show();
    settle();
    QListView* list = sheet.pageList();
    ASSERT_EQ(sheet.pageModel()->count(), 30);
    list->setFocus();
    list->setCurrentIndex(sheet.pageModel()->index(sheet.pageModel()->rowOf(QStringLiteral("q21"))));
    auto* search = sheet.findChild<QLineEdit*>(QStringLiteral("boardTargetPageSearch"));
    search->setText(QStringLiteral("odd"));
    settle();
    EXPECT_EQ(sheet.pageModel()->count(), 15);
    EXPECT_EQ(sheet.pageModel()->item(list->currentIndex().row()).page.id, QStringLiteral("q21"));
    search->clear();
    settle();
    ASSERT_EQ(sheet.pageModel()->count(), 30);
    EXPECT_EQ(sheet.pageModel()->item(list->currentIndex().row()).page.id, QStringLiteral("q21"));
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(sheet.pageModel()->index(0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Odd 1"));

    QTest::keyClick(list, Qt::Key_Return);
    settle();
    ASSERT_EQ(sheet.step(), BoardTargetSheet::Step::boards);
    QStringList titles;
    for (auto* title : sheet.findChildren<QLabel*>(QStringLiteral("boardTargetHeaderTitle")))
        if (title->isVisible())
            titles << title->text();
    EXPECT_EQ(titles, QStringList{QStringLiteral("Odd 21")});
}

} // namespace
} // namespace vl
