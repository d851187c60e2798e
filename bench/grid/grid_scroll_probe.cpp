// Scrolls a grid board's card list of 10,000 loaded rows through a page-sized window, one wheel step
// per frame, and times each frame (the scroll and the synchronous repaint of what it exposes). A plain
// list view holding one line of the same texts per row is scrolled the same way in the same run, so the
// ratio says what the cards cost over the cheapest list Qt has. Memory is the growth of the resident
// set while each list is filled and laid out, per 1,000 rows.
#include "app/screens/board/grid/grid_card_list.h"
#include "bench/support/scroll_probe.h"
#include "kit/ui/icon_font.h"

#include <boost/json/parse.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills a card list and a plain list from the same generated rows and compares their scrolling and
// memory. row() makes each record from its number alone, so both lists show matching texts. Each
// figures function shows an empty window, takes a memory baseline, fills and lays out its list,
// records those costs, and only then scrolls. main runs the two in a fixed order and divides the
// card figures by the plain ones.
constexpr int kRows = 10000;
constexpr int kFrames = 600;
constexpr int kStep = 120; // one wheel notch

// The setting, when given, must be the text of a JSON object; without it the column keeps its
// default setting.
vl::ViewerColumnDto column(std::int64_t id, const char* name, const char* type, const char* setting = nullptr) {
    vl::ViewerColumnDto c;
    c.columnId = id;
    c.columnName = QString::fromLatin1(name);
    c.blockType = QString::fromLatin1(type);
    if (setting)
        c.setting = boost::json::parse(setting).as_object();
    return c;
}

// Depends on n only. For n = 1 the cells are "#1001 Customer cannot sign in after the update",
// "Waiting", "2", "2026-03-02", "checked" and "Hana Kim".
vl::ViewerRowDto row(int n) {
    static const char* statuses[] = {"Open", "Waiting", "Closed"};
    vl::ViewerRowDto r;
    r.rowNum = n;
    r.cells.insert(QStringLiteral("1"), QStringLiteral("#%1 Customer cannot sign in after the update").arg(1000 + n));
    r.cells.insert(QStringLiteral("2"), QString::fromLatin1(statuses[n % 3]));
    r.cells.insert(QStringLiteral("3"), QString::number(n % 8 + 1));
    // The day runs from 1 to 28, padded to two digits, so the date is valid for any row: n = 27
    // gives 28 and n = 28 wraps to 01.
    r.cells.insert(QStringLiteral("4"), QStringLiteral("2026-03-%1").arg(n % 28 + 1, 2, 10, QLatin1Char('0')));
    r.cells.insert(QStringLiteral("5"), n % 2 ? QStringLiteral("checked") : QStringLiteral("unchecked"));
    r.cells.insert(QStringLiteral("6"), QStringLiteral("Hana Kim"));
    return r;
}

using Figures = vl::bench::ScrollFigures;

Figures gridFigures() {
    Figures out;
    QWidget window;
    QVBoxLayout* layout = vl::bench::clientColumn(window);
    auto* area = new QScrollArea(&window);
    area->setWidgetResizable(true);
    // Has no parent here because setWidget below hands it to the scroll area. The window on the
    // stack then owns the whole tree and deletes it on return.
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(16, 16, 16, 16);
    auto* list = new vl::GridCardList(true, page);
    pageColumn->addWidget(list);
    area->setWidget(page);
    layout->addWidget(area);
    window.show();
    QApplication::processEvents();

    // Read after the empty window is shown and its events are handled, so the window's own memory
    // stays out of the growth.
    const long before = vl::bench::residentKb();
    QElapsedTimer timer;
    timer.start();
    // The column ids 1 to 6 are the cell keys that row() fills, and the status options are the
    // texts it picks from; change them together.
    list->cardModel()->setCardContext(
        {column(1, "Subject", "text_block"),
         column(2, "Status", "single_selection_block", R"({"options":["Open","Waiting","Closed"]})"),
         column(3, "Hours", "number_block"), column(4, "Opened", "date_block"), column(5, "Done", "checkbox_block"),
         column(6, "Assignee", "text_block")},
        104, 4, false);
    std::vector<vl::GridCardEntry> entries;
    entries.reserve(kRows);
    for (int n = 1; n <= kRows; ++n) {
        vl::GridCardEntry e;
        e.key = QStringLiteral("row-") + QString::number(n);
        e.row = row(n);
        entries.push_back(std::move(e));
    }
    list->cardModel()->setEntries(std::move(entries));
    QApplication::processEvents();
    list->doItemsLayout();
    // Lets events posted by the layout run before the clock is read, so their work counts as part
    // of the fill.
    QApplication::processEvents();
    out.fillMs = double(timer.nsecsElapsed()) / 1e6;
    // Taken before the scroll, so what the scrolled frames allocate is not counted.
    out.kbPer1000 = vl::bench::kbPer1000Since(before, kRows);
    std::printf("grid: content height %d px for %d rows\n", list->contentHeight(), kRows);
    // The page around the list does the scrolling, so the bar and the viewport are the scroll
    // area's, not the list's.
    vl::bench::timeScroll(area->verticalScrollBar(), area->viewport(), out, vl::bench::ScrollDirection::Down, kFrames,
                          kStep);
    return out;
}

Figures plainFigures() {
    Figures out;
    QWidget window;
    QListView* view = vl::bench::plainListIn(window);
    window.show();
    QApplication::processEvents();

    const long before = vl::bench::residentKb();
    QElapsedTimer timer;
    // The time covers making the rows and their texts as well as the layout, just as the grid's
    // time covers making its entries.
    timer.start();
    QStringList texts;
    texts.reserve(kRows);
    for (int n = 1; n <= kRows; ++n) {
        const vl::ViewerRowDto r = row(n);
        texts.append(r.cells.value(QStringLiteral("1")) + QStringLiteral(" · ") + r.cells.value(QStringLiteral("2")) +
                     QStringLiteral(" · ") + r.cells.value(QStringLiteral("3")) + QStringLiteral(" · ") +
                     r.cells.value(QStringLiteral("4")));
    }
    // The view is the model's parent and deletes it.
    auto* model = new QStringListModel(texts, view);
    view->setModel(model);
    QApplication::processEvents();
    view->doItemsLayout();
    QApplication::processEvents();
    out.fillMs = double(timer.nsecsElapsed()) / 1e6;
    out.kbPer1000 = vl::bench::kbPer1000Since(before, kRows);
    vl::bench::timeScroll(view->verticalScrollBar(), view->viewport(), out, vl::bench::ScrollDirection::Down, kFrames,
                          kStep);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    vl::bench::ProbeApp app(argc, argv);
    // Needs the application object above, and comes before either list is built so that loading
    // the font counts in neither one's figures.
    vl::kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));

    // The plain list first: the grid's caches would otherwise count in its memory.
    const Figures plain = plainFigures();
    const Figures grid = gridFigures();
    std::printf("%d rows, %d frames of %d px\n", kRows, kFrames, kStep);
    std::printf("%-12s %12s %12s %14s %16s\n", "list", "median ms", "worst ms", "fill+layout ms", "KB per 1000 rows");
    std::printf("%-12s %12.3f %12.3f %14.1f %16.1f\n", "grid cards", grid.medianMs, grid.worstMs, grid.fillMs,
                grid.kbPer1000);
    std::printf("%-12s %12.3f %12.3f %14.1f %16.1f\n", "plain list", plain.medianMs, plain.worstMs, plain.fillMs,
                plain.kbPer1000);
    // The floor of 1 KB keeps the memory ratio finite when the plain list's resident set shows no
    // growth: 300 KB against 0 prints 300.
    std::printf("ratio grid/plain: median %.2f, worst %.2f, memory %.2f\n", grid.medianMs / plain.medianMs,
                grid.worstMs / plain.worstMs, grid.kbPer1000 / std::max(plain.kbPer1000, 1.0));
    return 0;
}
