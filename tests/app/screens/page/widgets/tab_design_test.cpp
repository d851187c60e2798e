// The tab widget: chips and selection, tab contents built once and kept, whole pages loaded inside a tab,
// and the nesting limit of tabs inside tabs.
#include "app/screens/page/widgets/design_views.h"
#include "app/screens/page/widgets/tab_design_view.h"
#include "tests/app/screens/page/widgets/widget_test_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace vl::test {
namespace {

class TabDesignTest : public WidgetTest {
protected:
    TabDesignView* build(const char* properties) {
        return qobject_cast<TabDesignView*>(
            buildPageWidget(host, widgetOf("tabDesign", properties), std::nullopt, "home", "Home"));
    }
    static QStringList texts(QWidget* root) {
        QStringList out;
        for (auto* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                out << label->text();
        return out;
    }
};

TEST_F(TabDesignTest, ChipsSelectAndKeepTheirContent) {
    layouts->layouts["42"] = R"({"widgets": [
        {"id": "t1", "type": "textDesign", "properties": {"content": "Inside page 42"}, "startX": 0, "startY": 1, "width": 4, "height": 1},
        {"id": "t0", "type": "textDesign", "properties": {"content": "Top of page 42"}, "startX": 0, "startY": 0, "width": 4, "height": 1}]})";
    loadPages({page("home", "Home", 1), page("42", "Forty-two", 2)});
    auto* tabs = build(R"({"tabs": [
        {"id": "a", "name": "Overview", "kind": "widget",
         "widget": {"subtype": "textDesign", "properties": {"content": "Hello from a tab"}}},
        {"id": "b", "name": "   ", "kind": "page", "pageId": 42.0},
        {"id": "c", "name": " Padded ", "kind": "page"},
        {"id": "d", "name": "Again", "kind": "page", "pageId": "42"},
        {"name": "no id"}]})");
    ASSERT_TRUE(tabs);
    auto box = column({tabs});

    ASSERT_TRUE(tabs->chip(3));
    EXPECT_FALSE(tabs->chip(4));
    EXPECT_EQ(tabs->chip(0)->objectName(), "tab-a");
    EXPECT_EQ(tabs->chip(1)->text(), "Tab");
    EXPECT_EQ(tabs->chip(2)->text(), " Padded ");
    EXPECT_EQ(tabs->selected(), 0);
    EXPECT_EQ(tabs->body(0)->objectName(), "tab-body-a");
    EXPECT_FALSE(tabs->body(1)); // not opened yet
    EXPECT_TRUE(texts(tabs).contains("Hello from a tab"));
    saveBothThemes(*box, QStringLiteral("tab_design_widget"));

    tabs->chip(1)->click();
    ASSERT_TRUE(waitFor([&] { return texts(tabs).contains("Inside page 42"); }));
    EXPECT_EQ(layouts->calls, 1);
    EXPECT_TRUE(tabs->body(0)->isHidden()); // kept, but hidden
    const QStringList shown = texts(tabs->body(1));
    EXPECT_LT(shown.indexOf("Top of page 42"), shown.indexOf("Inside page 42")); // reading order
    EXPECT_TRUE(tabs->body(1)->findChild<QWidget*>("tab-page-42-t1"));
    saveBothThemes(*box, QStringLiteral("tab_design_page"));

    tabs->chip(2)->click();
    EXPECT_TRUE(texts(tabs->body(2)).contains("This page has no content"));
    tabs->chip(1)->click();
    settle();
    EXPECT_EQ(layouts->calls, 1); // tab 2's page is loaded once
    tabs->chip(3)->click();
    ASSERT_TRUE(waitFor([&] { return texts(tabs->body(3)).contains("Inside page 42"); }));
    EXPECT_EQ(layouts->calls, 2); // another tab of the same page loads on its own
    EXPECT_EQ(tabs->opened(), (QSet<int>{0, 1, 2, 3}));
}

TEST_F(TabDesignTest, EmptyConfigurationsAndFailedPages) {
    auto* none = build("{}");
    auto* idless = build(R"({"tabs": [{"name": "x"}]})");
    auto* failing = build(R"({"tabs": [{"id": "p", "kind": "page", "pageId": "gone"}]})");
    layouts->fail = true;
    auto box = column({none, idless, failing});
    EXPECT_TRUE(texts(none).contains("No tabs yet"));
    EXPECT_TRUE(texts(idless).contains("No tabs yet"));
    ASSERT_TRUE(waitFor([&] { return texts(failing).contains("Failed to load page content"); }));
    saveBothThemes(*box, QStringLiteral("tab_design_empty_failed"));

    layouts->fail = false;
    auto* retry = failing->findChild<QPushButton*>("tabPageRetry");
    ASSERT_TRUE(retry);
    retry->click();
    ASSERT_TRUE(waitFor([&] { return texts(failing).contains("This page has no content"); }));
}

// A tab widget on the page and one inside it work; a third one inside those shows the notice.
// Chips wider than the page keep their size and scroll sideways under a thin bar; when they fit, no bar
// and no room for one.
TEST_F(TabDesignTest, ChipsKeepTheirSizeAtEveryWidth) {
    auto* tabs = build(R"({"tabs": [
        {"id": "week", "name": "This week", "kind": "widget", "widget": {"subtype": "textDesign"}},
        {"id": "trend", "name": "Pipeline by close date", "kind": "widget", "widget": {"subtype": "textDesign"}},
        {"id": "won", "name": "Won so far", "kind": "widget", "widget": {"subtype": "textDesign"}}]})");
    ASSERT_TRUE(tabs);
    auto box = column({tabs});
    auto* strip = tabs->findChild<QScrollArea*>("tabDesignChips");
    ASSERT_TRUE(strip);
    const int chipHeight = tabs->chip(0)->sizeHint().height();
    ASSERT_GT(chipHeight, 20);
    int stripWhenFitting = 0;
    for (const int width : {430, 1300, 300, 430}) {
        SCOPED_TRACE(width);
        box->resize(width, box->height());
        settle(50);
        QScrollBar* bar = strip->horizontalScrollBar();
        const bool overflows = tabs->chip(2)->geometry().right() > strip->viewport()->width();
        EXPECT_EQ(overflows, width < 500);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(tabs->chip(i)->height(), chipHeight) << i;
            EXPECT_GE(tabs->chip(i)->width(), tabs->chip(i)->sizeHint().width()) << i;
            // Each chip lies wholly above the bar.
            const QRect chip(tabs->chip(i)->mapTo(strip, QPoint()), tabs->chip(i)->size());
            EXPECT_LE(chip.bottom(), strip->viewport()->geometry().bottom()) << i;
        }
        EXPECT_EQ(bar->isVisible(), overflows);
        if (overflows) {
            EXPECT_LE(bar->height(), 8);
            // Scrolled to its end, the strip shows the last chip whole.
            bar->setValue(bar->maximum());
            settle();
            const QRect last(tabs->chip(2)->mapTo(strip->viewport(), QPoint()), tabs->chip(2)->size());
            EXPECT_TRUE(strip->viewport()->rect().contains(last)) << last.x() << "," << last.width();
            bar->setValue(0);
        } else {
            stripWhenFitting = strip->height();
        }
    }
    EXPECT_EQ(stripWhenFitting, chipHeight + 6); // the chips, their margins and nothing for a bar
    saveBothThemes(*box, QStringLiteral("tab_design_narrow"));
}

// What an assistive tool reads of the chips is in the member's language and follows a switch: the chosen
// chip's description and the name of a chip without one of its own.
TEST_F(TabDesignTest, ChipsReadInTheMembersLanguage) {
    auto* tabs = build(R"({"tabs": [
        {"id": "a", "name": "Overview", "kind": "page"},
        {"id": "b", "name": "", "kind": "page"}]})");
    ASSERT_TRUE(tabs);
    auto box = column({tabs});
    const struct {
        const char* language;
        QString selected;
        QString unnamed;
    } cases[] = {
        {"ko", QStringLiteral("선택됨"), QStringLiteral("탭")},
        {"ja", QStringLiteral("選択中"), QStringLiteral("タブ")},
        {"en", QStringLiteral("selected"), QStringLiteral("Tab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        scope_->setLocale(QString::fromLatin1(c.language));
        EXPECT_EQ(tabs->chip(0)->accessibleDescription(), c.selected);
        EXPECT_EQ(tabs->chip(1)->accessibleDescription(), QString());
        EXPECT_EQ(tabs->chip(1)->accessibleName(), c.unnamed);
    }
    tabs->chip(1)->click();
    EXPECT_EQ(tabs->chip(0)->accessibleDescription(), QString());
    EXPECT_EQ(tabs->chip(1)->accessibleDescription(), QStringLiteral("selected"));
}

TEST_F(TabDesignTest, TabsInsideTabsStopAtTheThirdLevel) {
    auto* outer = build(R"({"tabs": [{"id": "o", "name": "Outer", "kind": "widget", "widget": {"subtype": "tabDesign",
        "properties": {"tabs": [{"id": "m", "name": "Middle", "kind": "widget", "widget": {"subtype": "tabDesign",
            "properties": {"tabs": [{"id": "i", "name": "Inner", "kind": "widget",
                "widget": {"subtype": "textDesign", "properties": {"content": "deep"}}}]}}}]}}}]})");
    auto box = column({outer});
    const auto nested = outer->findChildren<TabDesignView*>();
    EXPECT_EQ(nested.size(), 1);
    EXPECT_TRUE(
        texts(outer).contains("Tabs inside tabs aren’t available in the app yet. Please open them on the web."));
    EXPECT_FALSE(texts(outer).contains("deep"));
    saveBothThemes(*box, QStringLiteral("tab_design_nested"));
}

} // namespace
} // namespace vl::test
