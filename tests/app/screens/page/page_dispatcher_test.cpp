// The widget dispatcher: which view or notice each widget type becomes, and the names of the types.
#include "app/screens/board/charts/chart_view.h"
#include "app/screens/board/grid/grid_board_view.h"
#include "app/l10n/bind_text.h"
#include "app/screens/page/page_widget_dispatcher.h"
#include "app/screens/page/widget_card.h"
#include "tests/app/screens/page/page_fixture.h"

#include <QLabel>

#include <memory>

namespace vl::test {
namespace {

// Turns one case's JSON text into the DTO that the dispatcher takes. The top level must be an
// object, because as_object is called on the parsed value. The value stays in a named local so
// that it outlives the reader built over its object.
WidgetConfigDto widget(const char* json) {
    const boost::json::value value = boost::json::parse(json);
    return WidgetConfigDto::fromJson(kit::JsonReader(value.as_object()));
}

class PageDispatcherTest : public PageTest {
protected:
    // Sends the JSON through the real dispatcher with the same page id and title for all cases.
    // The host borrows the container from the fixture and the result is owned by the caller, so a
    // view held in a test body is gone before TearDown resets the container. The depth matters to
    // the tab cases, where 1 is still shown and 2 becomes a notice.
    std::unique_ptr<QWidget> build(const char* json, int depth = 0) {
        PageWidgetHost host{container.get(), {}};
        return std::unique_ptr<QWidget>(
            buildPageWidget(host, widget(json), std::nullopt, QStringLiteral("p1"), QStringLiteral("Sales"), depth));
    }
    // Gives an empty string when the view has no label of that name, so a case with empty text
    // also fits views that carry no notice, such as the one for dataExplorer.
    static QString noticeText(QWidget* view) {
        auto* label = view->findChild<QLabel*>(QStringLiteral("noticeText"));
        return label ? label->text() : QString();
    }
};

TEST_F(PageDispatcherTest, EachKindOfWidgetBecomesItsViewOrItsNotice) {
    struct Case {
        const char* json;
        int depth;
        const char* objectName;
        const char* text; // the notice's text, or the card's title
    };
    // The type is matched by exact spelling: w8 differs from gridBoard in one capital letter, gets
    // the coming-soon notice and is named there by its raw type. A type that has a name is shown
    // by that name, as w5 shows, where tabs reads "Tab design". The widget's id ends the
    // coming-soon object name, so w4 gives coming-soon-w4.
    const std::vector<Case> cases = {
        // A table switched off wins over the type, whatever it is; without a table id the type decides.
        {R"({"id":"w1","type":"gridBoard","dataTableId":4,"dataTableInactive":true})", 0, "group-inactive-card",
         "Inactive table: it will appear once an admin turns it back on"},
        {R"({"id":"w2","type":"textDesign","dataGroupId":4,"dataGroupInactive":true})", 0, "group-inactive-card",
         "Inactive table: it will appear once an admin turns it back on"},
        {R"({"id":"w3","type":"dataExplorer","dataTableInactive":true})", 0, "dataExplorer", ""},
        {R"({"id":"w4","type":"noteExplorer"})", 0, "coming-soon-w4",
         "Note explorer isn’t available in the app yet. Please open it on the web."},
        {R"({"id":"w5","type":"tabs"})", 0, "coming-soon-w5",
         "Tab design isn’t available in the app yet. Please open it on the web."},
        {R"({"id":"w6","type":"grid"})", 0, "coming-soon-w6",
         "grid isn’t available in the app yet. Please open it on the web."},
        {R"({"id":"w7","type":"sidebarDesign"})", 0, "coming-soon-w7",
         "Sidebar isn’t available in the app yet. Please open it on the web."},
        {R"({"id":"w8","type":"GridBoard"})", 0, "coming-soon-w8",
         "GridBoard isn’t available in the app yet. Please open it on the web."},
        {R"({"id":"t1","type":"tabDesign"})", 1, "tabDesign", ""}, // a tab widget one tab deep is still shown
        {R"({"id":"t2","type":"tabDesign"})", 2, "noticeCard",
         "Tabs inside tabs aren’t available in the app yet. Please open them on the web."},
        {R"({"id":"c1","type":"block"})", 0, "oneRowWidget", ""},
        {R"({"id":"c2","type":"autoImport"})", 0, "autoImport", ""},
        {R"({"id":"h1","type":"torvelHtml"})", 0, "torvelHtmlView", "Could not read this HTML widget"},
    };
    for (const auto& c : cases) {
        // The checks below are shared by all the cases, so the trace is what tells which JSON a
        // failure belongs to.
        SCOPED_TRACE(c.json);
        auto view = build(c.json, c.depth);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->objectName(), QString::fromUtf8(c.objectName));
        // The expected text is looked for in one of two places. A WidgetCard has it in its title
        // label, read through the tooltip, and other views have it in the notice label.
        if (auto* card = qobject_cast<WidgetCard*>(view.get())) {
            ASSERT_TRUE(card->titleLabel());
            EXPECT_EQ(card->titleLabel()->toolTip(), QString::fromUtf8(c.text));
        } else {
            EXPECT_EQ(noticeText(view.get()), QString::fromUtf8(c.text));
        }
    }
}

// Kinds whose views are built plug in through the dispatcher instead of the plain card.
TEST_F(PageDispatcherTest, BoardsAndChartsBecomeTheirOwnViews) {
    for (const char* json : {R"({"id":"g1","type":"gridBoard"})", R"({"id":"g2","type":"formBoard"})",
                             R"({"id":"g3","type":"documentBoard"})"}) {
        auto view = build(json);
        // No null check is needed first: qobject_cast gives null for a null view, and the
        // expectation then fails.
        EXPECT_TRUE(qobject_cast<GridBoardView*>(view.get())) << json;
    }
    for (const char* json : {R"({"id":"c1","type":"pieChart"})", R"({"id":"c2","type":"gaugeChart"})"}) {
        auto view = build(json);
        // The chart is looked up as a child of the view, not as the view itself, so a null view
        // would be dereferenced on the next line without this stop.
        ASSERT_TRUE(view) << json;
        EXPECT_TRUE(view->findChild<charts::ChartView*>()) << json;
    }
}

TEST_F(PageDispatcherTest, EveryTypeOfTheTableHasAViewAndAName) {
    // Written out by hand, so a type added to the dispatcher is not covered until it is listed
    // here too.
    const QStringList shown{
        "gridBoard",          "textDesign",    "descriptionDesign",  "shortcutDesign", "webPageDesign",
        "imageDesign",        "videoDesign",   "barChart",           "lineChart",      "pieChart",
        "scatterChart",       "cardChart",     "gaugeChart",         "memberChart",    "torvelHtml",
        "kanbanBoard",        "calendarBoard", "timelineBoard",      "feedBoard",      "galleryBoard",
        "fileUploader",       "formBoard",     "detailFileUploader", "documentBoard",  "block",
        "longTextExtended",   "codeExtended",  "voteExtended",       "logExtended",    "noteExtended",
        "lastUpdateExtended", "dataExplorer",  "fileExplorer",       "autoImport",     "tabDesign"};
    const auto& l = currentLocalizations();
    for (const QString& type : shown) {
        EXPECT_TRUE(pageWidgetViewFor(type)) << type.toStdString();
        // A type without a name comes back unchanged from widgetTypeLabel, so a label that differs
        // from the type proves that a name exists.
        EXPECT_NE(widgetTypeLabel(l, type), type) << type.toStdString();
    }
    for (const char* type : {"sidebarDesign", "headerIconDesign", "noteExplorer", "documentExplorer", "text", ""})
        EXPECT_FALSE(pageWidgetViewFor(QString::fromUtf8(type))) << type;
    EXPECT_EQ(pageWidgetViewFor("barChart"), pageWidgetViewFor("gaugeChart"));
    EXPECT_EQ(pageWidgetViewFor("galleryBoard"), PageWidgetView::FileGroup);
}

TEST_F(PageDispatcherTest, TypeNamesFollowTheLanguageAndTheAliases) {
    struct Case {
        const char* locale;
        const char* type;
        const char* label;
    };
    // Three outcomes are mixed here: a name in the asked language, an alias that takes another
    // type's name (document reads "Note extended"), and a type without a name, such as selector,
    // which comes back as it was given.
    const std::vector<Case> cases = {
        {"en", "torvelHtml", "Torvel HTML"},        {"ko", "torvelHtml", "Torvel HTML"},
        {"ja", "torvelHtml", "Torvel HTML画面"},    {"zh", "kanbanBoard", "看板"},
        {"ko", "viewer-explorer", "데이터 탐색기"}, {"en", "document", "Note extended"},
        {"en", "empty-viewer", "empty-viewer"},     {"ja", "selector", "selector"},
        {"en", "unknownType", "unknownType"},
    };
    for (const auto& c : cases) {
        // The locale has to be set before currentLocalizations is called on the next line, or the
        // label would be in the previous case's language.
        scope_->setLocale(QString::fromUtf8(c.locale));
        EXPECT_EQ(widgetTypeLabel(currentLocalizations(), QString::fromUtf8(c.type)), QString::fromUtf8(c.label))
            << c.locale << " " << c.type;
    }
    // The notice's ending joins the name with or without a space, as each language writes it.
    scope_->setLocale(QStringLiteral("ko"));
    // This one view is kept across the change of locale below. The second expectation therefore
    // shows that the notice rewrites its text in place, without being built again.
    auto korean = build(R"({"id":"n","type":"noteExplorer"})");
    EXPECT_EQ(noticeText(korean.get()), "노트 탐색기은(는) 앱에서 아직 볼 수 없어요. 웹에서 열어 주세요.");
    scope_->setLocale(QStringLiteral("zh"));
    EXPECT_EQ(noticeText(korean.get()), "笔记浏览器 暂不支持在应用中查看，请在网页端打开。");
}

TEST_F(PageDispatcherTest, FormBoardColumnsAreTheNumericIds) {
    // Numbers are cut to whole ids and other entries are skipped: 3 stays, 7.9 becomes 7 and "x"
    // is dropped.
    EXPECT_EQ(formBoardSelectedColumnIds(widget(R"({"properties":{"selectedColumnIds":[3,7.9,"x"]}})")),
              (QList<std::int64_t>{3, 7}));
    // A filled array with no number in it gives a present but empty list. That differs from the
    // cases below, where an empty array, a value that is no array, or a missing key gives no list
    // at all.
    EXPECT_EQ(formBoardSelectedColumnIds(widget(R"({"properties":{"selectedColumnIds":["3","4"]}})")),
              QList<std::int64_t>{});
    for (const char* json : {R"({"properties":{"selectedColumnIds":[]}})", R"({"properties":{"selectedColumnIds":3}})",
                             R"({"properties":{}})"})
        EXPECT_FALSE(formBoardSelectedColumnIds(widget(json))) << json;
}

TEST_F(PageDispatcherTest, TheReadDeniedCardCarriesItsKeyAndText) {
    TableReadDeniedCard card;
    EXPECT_EQ(card.objectName(), "table-read-denied-card");
    EXPECT_EQ(noticeText(&card), "Inaccessible data: ask an admin for read access");
    EXPECT_EQ(card.accessibleName(), "Inaccessible data: ask an admin for read access");
    // The card already exists when the locale changes, so its text must follow the language by
    // itself.
    scope_->setLocale(QStringLiteral("ja"));
    EXPECT_EQ(noticeText(&card), "アクセスできないデータ：管理者に読み取り権限をリクエストしてください");
}

} // namespace
} // namespace vl::test
