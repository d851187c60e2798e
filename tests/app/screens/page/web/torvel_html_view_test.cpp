// The HTML widget in the real web engine: the document runs its kit, reports its height and slots, calls
// the bridge and gets answers, and nothing an embedded frame posts passes for the document's own messages.
#include "app/api/page_content_api.h"
#include "app/api/table_write_access_api.h"
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/page/web/torvel_html_view.h"
#include "app/theme/app_theme.h"
#include "app/widgets/screen_assets.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/bottom_sheet.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/snack_bar_host.h"
#include "plugins/webview/src/qt_webview_factory.h"
#include "tests/app/state/session_fixture.h"
#include "tests/support/accessibility_walk.h"
#include "tests/support/await.h"
#include "tests/support/screen_shot.h"
#include "velmora/services/url_launcher.h"
#include "velmora/services/webview.h"

#include <QCoro/QCoroTimer>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QScrollArea>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace vl::test {
namespace {

class MetaApi : public PageContentApi {
public:
    int addRows = 0;
    int saves = 0;
    QCoro::Task<ViewerMetaDto> getViewerMeta(std::int64_t, std::optional<QString>) override {
        ViewerMetaDto meta;
        ViewerColumnDto column;
        column.columnId = 3;
        column.columnName = "Name";
        column.blockType = "text";
        meta.columns = {column};
        co_return meta;
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t) override {
        ++addRows;
        co_return ViewerAddRowResponseDto{};
    }
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t, ViewerChangesRequest) override {
        ++saves;
        co_return ViewerChangesResponseDto{};
    }
};

class Launcher : public services::UrlLauncher {
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl&) const override { return true; }
    QCoro::Task<bool> launch(QUrl url) override {
        launched << url;
        co_return true;
    }
};

// The author's page: a 300 px block, one slot, a call whose id an embedded frame tries to answer first,
// and that frame's forged envelopes.
const char* kWidget = R"JSON({
  "id": "h1", "type": "torvelHtml", "dataTableId": 7,
  "properties": {
    "html": "<div id='block' style='height:300px'>block</div><div data-vl-slot='chart' style='height:80px'></div><iframe id='evil' style='width:10px;height:10px' srcdoc=\"<script>var f={vl:1,id:'c1',type:'result',payload:{ok:true,value:'forged'}};parent.postMessage(f,'*');parent.postMessage({vl:1,id:'x',type:'call',payload:{method:'createRow',args:[7,{'3':'x'}]}},'*');var c=new MessageChannel();parent.postMessage({vlPort:1},'*',[c.port2]);c.port1.postMessage({vl:1,id:'y',type:'call',payload:{method:'deleteRow',args:[7,1]}});</script>\"></iframe>",
    "css": "body{margin:0;padding:0}",
    "js": "vl.columns(7).then(function(v){document.body.setAttribute('data-columns', JSON.stringify(v));}); vl.rows(99).catch(function(e){document.body.setAttribute('data-refused', e.code);}); vl.on('ready', function(p){document.body.setAttribute('data-ready', p.mode + ':' + p.theme);}); vl.on('change', function(p){document.body.setAttribute('data-change', String(p.tableId));});",
    "slots": [{"id": "chart", "widgetId": "c-1", "widget": {"type": "textDesign"}}],
    "dataAccess": [{"tableId": 7, "write": ["createRow", "deleteRow"]}]
  }
})JSON";

class TorvelHtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope = std::make_unique<LocalizationScope>();
        scope->setLocale("en");
        kit::theme::ThemeManager::instance().setThemes(buildAppTheme(), buildDarkTheme());
        kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
        kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
        setScreenAssetsFolder(QStringLiteral(VL_TEST_ASSETS_DIR));
        TorvelHtmlKit::resetForTesting();
        PlatformServices::setWebViewFactory(&factory);
        PlatformServices::setUrlLauncher(&launcher);
        api = std::make_shared<MetaApi>();
        setPageContentApi(api);
    }
    void TearDown() override {
        kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
        PlatformServices::setWebViewFactory(nullptr);
        PlatformServices::setUrlLauncher(nullptr);
        setPageContentApi(nullptr);
        setScreenAssetsFolder({});
    }

    QString attribute(TorvelHtmlView& view, const char* name) {
        const QVariant value = await(view.frame()->evaluateScript(
            QStringLiteral("document.body ? document.body.getAttribute('%1') : null").arg(name)));
        return value.isValid() && !value.isNull() ? value.toString() : QString();
    }

    std::unique_ptr<LocalizationScope> scope;
    plugins::QtWebViewFactory factory;
    Launcher launcher;
    std::shared_ptr<MetaApi> api;
    kit::ProviderContainer container;
};

TEST_F(TorvelHtmlViewTest, RunsTheKitReportsItsHeightAndSlotsAndAnswersCalls) {
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(kit::JsonReader(boost::json::parse(kWidget).as_object()));
    context.pageId = "p1";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TorvelHtmlView(context);
    layout->addWidget(view);
    layout->addStretch();
    QList<boost::json::object> received;
    view->receivedForTesting = [&](const boost::json::object& envelope) { received << envelope; };
    window.resize(400, 800);
    window.show();

    ASSERT_TRUE(QTest::qWaitFor([&] { return view->frame() != nullptr; }, 10000)) << "the kit did not load";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewHeight() > 300; }, 30000)) << view->viewHeight();
    EXPECT_LT(view->viewHeight(), 500);
    EXPECT_EQ(view->height(), static_cast<int>(std::ceil(view->viewHeight())));
    ASSERT_EQ(view->slotRects().size(), 1);
    EXPECT_EQ(view->slotRects()[0].id, "chart");
    EXPECT_NEAR(view->slotRects()[0].y, 300, 1);
    EXPECT_EQ(view->slotKeys(), QStringList{"slot-chart-0-0"});

    EXPECT_TRUE(QTest::qWaitFor([&] { return attribute(*view, "data-ready") == "view:light"; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !attribute(*view, "data-columns").isEmpty(); }, 30000));
    EXPECT_EQ(attribute(*view, "data-columns"), R"([{"columnId":3,"name":"Name","type":"text"}])")
        << "the embedded frame's forged answer must not settle the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return attribute(*view, "data-refused") == "NOT_ALLOWED"; }, 30000));

    // The frame's forged calls never reach the client.
    QTest::qWait(300);
    for (const auto& envelope : received) {
        const auto* id = envelope.if_contains("id");
        EXPECT_FALSE(id && id->is_string() && (id->get_string() == "x" || id->get_string() == "y"))
            << boost::json::serialize(envelope);
    }
    EXPECT_EQ(api->addRows, 0);
    EXPECT_EQ(api->saves, 0);

    // A change event reaches the document's listeners.
    view->post("e1", "event", boost::json::object{{"name", "change"}, {"tableId", 7}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return attribute(*view, "data-change") == "7"; }, 30000));

    // Script alone hands no address to the system: not by navigating, opening a window or a custom scheme.
    await(
        view->frame()->evaluateScript("window.open('https://example.test/popup'); location.href = 'myapp://run'; "
                                      "location.href = 'https://example.test/away'; 1"));
    QTest::qWait(1000);
    EXPECT_TRUE(launcher.launched.isEmpty()) << launcher.launched.value(0).toString().toStdString();
    EXPECT_FALSE(attribute(*view, "data-ready").isEmpty()) << "the document stays";

    // A theme switch loads the document again in the other theme.
    kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Dark);
    EXPECT_TRUE(QTest::qWaitFor([&] { return attribute(*view, "data-ready") == "view:dark"; }, 30000));
    EXPECT_EQ(await(view->frame()->evaluateScript("document.documentElement.getAttribute('data-vl-theme')")),
              QVariant("dark"));
}

// The member may not write to the widget's table. The view asks as it is built, so the document's first
// write is refused here, with its message, and nothing reaches the service.
TEST_F(TorvelHtmlViewTest, AFirstWriteToAReadOnlyTableIsRefusedHere) {
    struct ReadOnlyTables : TableWriteAccessApi {
        int asked = 0;
        QCoro::Task<QMap<std::int64_t, bool>> fetch(QList<std::int64_t> ids) override {
            ++asked;
            co_await QCoro::sleepFor(std::chrono::milliseconds(20)); // a round trip
            QMap<std::int64_t, bool> answers;
            for (const std::int64_t id : ids)
                answers.insert(id, false);
            co_return answers;
        }
    };
    auto access = std::make_shared<ReadOnlyTables>();
    setTableWriteAccessApi(access);
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(kit::JsonReader(boost::json::parse(R"({
        "id": "h5", "type": "torvelHtml", "dataTableId": 7,
        "properties": {"html": "", "css": "", "js": "",
          "dataAccess": [{"tableId": 7, "write": ["createRow"]}]}})")
                                                                   .as_object()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TorvelHtmlView(context);
    layout->addWidget(view);
    bool greeted = false;
    view->receivedForTesting = [&](const boost::json::object& envelope) {
        greeted = greeted || envelope.if_contains("type")->as_string() == "hello";
    };
    window.resize(400, 600);
    window.show();
    // The document is up and may write from now on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return greeted; }, 30000)) << "the document did not load";
    QStringList posted;
    view->postedForTesting = [&](const QString& script) { posted << script; };
    view->onMessage(
        boost::json::parse(
            R"({"vl":1,"id":"w1","type":"call","payload":{"method":"createRow","args":[7,{"3":"Northwind"}]}})")
            .as_object());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !posted.isEmpty(); }, 5000));
    EXPECT_TRUE(posted[0].contains(R"("id":"w1","type":"result")")) << posted[0].toStdString();
    EXPECT_TRUE(posted[0].contains(R"("code":"NOT_ALLOWED")")) << posted[0].toStdString();
    EXPECT_TRUE(posted[0].contains(QStringLiteral("읽기 전용 화면에서는 데이터를 바꿀 수 없습니다")))
        << posted[0].toStdString();
    EXPECT_EQ(api->addRows, 0);
    EXPECT_EQ(api->saves, 0);
    EXPECT_EQ(access->asked, 1);
    setTableWriteAccessApi(nullptr);
}

TEST_F(TorvelHtmlViewTest, UnreadableConfigurationShowsACardAndNoFrame) {
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(
        kit::JsonReader(boost::json::parse(R"({"id":"h2","type":"torvelHtml","properties":{"html":1}})").as_object()));
    TorvelHtmlView view(context);
    view.show();
    QTest::qWait(50);
    EXPECT_FALSE(view.hasProps());
    EXPECT_EQ(view.frame(), nullptr);
    EXPECT_NE(view.findChild<QWidget*>("torvel-html-unreadable"), nullptr);
}

// The envelope rules without a web engine: the view is fed envelopes directly.
class TorvelHtmlMessageTest : public TorvelHtmlViewTest {
protected:
    void SetUp() override {
        TorvelHtmlViewTest::SetUp();
        PlatformServices::setWebViewFactory(nullptr);
    }
    // The slot hosts alive under the view, by their keys.
    static QStringList liveHosts(const TorvelHtmlView& view) {
        QStringList names;
        for (const QWidget* child : view.findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly))
            names << child->objectName();
        names.sort();
        return names;
    }
};

TEST_F(TorvelHtmlMessageTest, HeightSlotsVersionsAndRefreshKeys) {
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(kit::JsonReader(boost::json::parse(R"({
        "id": "h1", "type": "torvelHtml",
        "properties": {"html": "", "css": "", "js": "",
          "slots": [{"id": "a", "widgetId": "wa", "widget": {"type": "textDesign"}},
                    {"id": "b", "widgetId": "wb", "widget": {"type": "textDesign"}}]}})")
                                                                   .as_object()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TorvelHtmlView(context);
    layout->addWidget(view);
    window.resize(400, 800);
    window.show();

    const char* a = R"({"id":"a","x":0,"y":0,"width":100,"height":40,"visible":true})";
    const char* b = R"({"id":"b","x":0,"y":50,"width":100,"height":40,"visible":true})";
    const auto report = [](const char* height, std::initializer_list<const char*> rects, int version = 1) {
        std::string list;
        for (const char* rect : rects)
            list += (list.empty() ? "" : ",") + std::string(rect);
        return std::string(R"({"vl":)") + std::to_string(version) + R"(,"id":"s","type":"slots","payload":{)" +
               R"("documentHeight":)" + height + R"(,"slots":[)" + list + "]}}";
    };
    const auto call = [](const char* args) {
        return std::string(R"({"vl":1,"id":"c","type":"call","payload":{"method":"refresh","args":)") + args + "}}";
    };
    struct Step {
        std::string envelope;
        double height;
        QStringList keys; // the hosts shown, which are also all the hosts alive
    };
    const Step steps[] = {
        {report("50000", {a, b}), 20000, {"slot-a-0-0", "slot-b-0-0"}},
        {report("0.5", {a, b}), 1, {"slot-a-0-0", "slot-b-0-0"}},
        // An unusable height keeps the last one but the rectangles still change.
        {report("0", {a}), 1, {"slot-a-0-0"}},
        {report("-3", {a, b}), 1, {"slot-a-0-0", "slot-b-0-0"}},
        {report(R"("300")", {b}), 1, {"slot-b-0-0"}},
        {report("300", {a, b}), 300, {"slot-a-0-0", "slot-b-0-0"}},
        // Another protocol version, or a type that is not text, changes nothing.
        {report("200", {a}, 2), 300, {"slot-a-0-0", "slot-b-0-0"}},
        {R"({"vl":1,"type":5,"payload":{"documentHeight":200,"slots":[]}})", 300, {"slot-a-0-0", "slot-b-0-0"}},
        // Hidden, empty and undeclared rectangles get no host.
        {report("300", {a, R"({"id":"b","width":100,"height":40,"visible":"true"})",
                        R"({"id":"c","width":100,"height":40,"visible":true})",
                        R"({"id":"b","width":0,"height":40,"visible":true})"}),
         300,
         {"slot-a-0-0"}},
        // A slot reported twice keeps one host.
        {report("300", {a, b, a}), 300, {"slot-a-0-0", "slot-b-0-0"}},
        {report("300", {a, b, a, b}), 300, {"slot-a-0-0", "slot-b-0-0"}},
        // Refreshing one slot renews only its host; refreshing all renews every host.
        {call(R"(["b"])"), 300, {"slot-a-0-0", "slot-b-0-1"}},
        {call(R"(["zzz"])"), 300, {"slot-a-0-0", "slot-b-0-1"}},
        {call("[]"), 300, {"slot-a-1-0", "slot-b-1-1"}},
    };
    // Calls answer asynchronously, in order: a step that changes nothing is shown to by the next one, which
    // reaches its own state only after it.
    for (const Step& step : steps) {
        view->onMessage(boost::json::parse(step.envelope).as_object());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return view->viewHeight() == step.height && view->slotKeys() == step.keys &&
                       liveHosts(*view) == step.keys;
            },
            10000))
            << step.envelope;
        EXPECT_EQ(view->viewHeight(), step.height) << step.envelope;
        EXPECT_EQ(view->slotKeys(), step.keys) << step.envelope;
        EXPECT_EQ(liveHosts(*view), step.keys) << step.envelope;
    }
}

TEST_F(TorvelHtmlMessageTest, AnErrorToastLooksLikeAnError) {
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(kit::JsonReader(
        boost::json::parse(R"({"id":"h3","type":"torvelHtml","properties":{"html":"","css":"","js":""}})")
            .as_object()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TorvelHtmlView(context);
    layout->addWidget(view);
    auto* host = new kit::ui::SnackBarHost(&window);
    window.resize(400, 600);
    window.show();
    auto* bar = host->findChild<QFrame*>("snackBar");
    ASSERT_NE(bar, nullptr);
    const auto& colors = kit::theme::ThemeManager::instance().current().colors;
    const auto barColor = [&] {
        QTest::qWait(20);
        return bar->grab().toImage().pixelColor(8, 4).rgb();
    };
    const auto toast = [&](const char* args) {
        view->onMessage(
            boost::json::parse(std::string(R"({"vl":1,"id":"t","type":"call","payload":{"method":"toast","args":)") +
                               args + "}}")
                .as_object());
    };
    toast(R"(["Saved", "success"])");
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentText() == "Saved"; }, 2000));
    const QRgb standard = barColor();
    EXPECT_NE(standard, QColor::fromRgba(colors.error).rgb());

    toast(R"(["Could not save", "error"])");
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentText() == "Could not save"; }, 2000));
    EXPECT_EQ(barColor(), QColor::fromRgba(colors.error).rgb());

    // The next ordinary toast goes back to the standard look.
    toast(R"(["Done", "warning"])");
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->currentText() == "Done"; }, 2000));
    EXPECT_EQ(barColor(), standard);
}

// The dialog sheet opens at 0.85 of the window, drags between 0.25 and 0.95 and closes when dragged to 0.25.
TEST_F(TorvelHtmlMessageTest, TheDialogSheetDragsBetweenItsSizesAndClosesAtTheSmallest) {
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(kit::JsonReader(boost::json::parse(R"({
        "id": "h4", "type": "torvelHtml",
        "properties": {"html": "", "css": "", "js": "",
          "dialogs": [{"id": "details", "title": "Deal details", "widgetId": "wd",
                       "widget": {"type": "textDesign", "properties": {"content": "Northwind"}}}]}})")
                                                                   .as_object()));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new TorvelHtmlView(context);
    layout->addWidget(view);
    window.resize(400, 800);
    window.show();
    const auto open = [&]() -> kit::ui::BottomSheet* {
        view->onMessage(boost::json::parse(
                            R"({"vl":1,"id":"d","type":"call","payload":{"method":"openDialog","args":["details"]}})")
                            .as_object());
        kit::ui::BottomSheet* sheet = nullptr;
        (void)QTest::qWaitFor([&] { return (sheet = window.findChild<kit::ui::BottomSheet*>()) != nullptr; }, 2000);
        return sheet;
    };
    // Takes the grip and lets it go `dy` pixels lower (higher when negative).
    const auto drag = [](kit::ui::BottomSheet* sheet, int dy) {
        kit::ui::SheetDragHandle* handle = sheet->dragHandle();
        const QPoint start = handle->mapTo(sheet, handle->rect().center());
        QTest::mousePress(handle, Qt::LeftButton, {}, handle->mapFrom(sheet, start));
        QTest::mouseMove(handle, handle->mapFrom(sheet, start + QPoint(0, dy)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFrom(sheet, start + QPoint(0, dy)));
    };

    kit::ui::BottomSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->panel()->height(), 680);
    auto* title = sheet->findChild<QLabel*>("torvelDialogTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(sheet->dragHandle()->accessibleName(), "Dialog height");
    // The title's text sits right under the grip, not adrift in the middle of the sheet.
    QApplication::processEvents();
    const int grip = sheet->dragHandle()->mapTo(sheet->panel(), QPoint(0, sheet->dragHandle()->height())).y();
    const int text = title->mapTo(sheet->panel(), title->contentsRect().center()).y();
    EXPECT_LT(text - grip, 40) << "title text at " << text << ", grip ends at " << grip;
    // Every stop a member reaches with Tab says what it is: the grip, not an unnamed scroll area.
    EXPECT_EQ(unnamed(focusableElements(sheet)), QStringList{});
    saveShot(window, QStringLiteral("torvel_html_dialog"));
    drag(sheet, -200);
    EXPECT_EQ(sheet->panel()->height(), 760);
    drag(sheet, 400);
    EXPECT_EQ(sheet->panel()->height(), 360);
    QTest::keyClick(sheet->dragHandle(), Qt::Key_Up);
    EXPECT_EQ(sheet->panel()->height(), 440);
    // As on every slider: Home goes to the smallest height, End to the largest.
    QTest::keyClick(sheet->dragHandle(), Qt::Key_End);
    EXPECT_EQ(sheet->panel()->height(), 760);
    QTest::keyClick(sheet->dragHandle(), Qt::Key_Home);
    EXPECT_EQ(sheet->panel()->height(), 200);
    EXPECT_FALSE(sheet->isFinished());
    QTest::keyClick(sheet->dragHandle(), Qt::Key_Up);
    EXPECT_EQ(sheet->panel()->height(), 280);
    drag(sheet, 80);
    EXPECT_TRUE(sheet->isFinished());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<kit::ui::BottomSheet*>(), nullptr);

    // Escape still closes it.
    sheet = open();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet->dragHandle(), Qt::Key_Escape);
    EXPECT_TRUE(sheet->isFinished());
}

// A web engine that cannot start (run as root with its sandbox on): the widget says so instead of spinning.
TEST_F(TorvelHtmlViewTest, AWebEngineThatCannotStartIsToldInPlaceOfTheFrame) {
    struct RefusingWebViews : services::WebViewFactory {
        std::unique_ptr<services::WebView> create(const services::WebViewSettings&, QWidget*) override {
            return nullptr;
        }
        services::WebViewUnavailable unavailable() const override {
            return services::WebViewUnavailable::RootWithSandbox;
        }
    } refusing;
    PlatformServices::setWebViewFactory(&refusing);
    PageWidgetContext context;
    context.host.container = &container;
    context.widget = WidgetConfigDto::fromJson(kit::JsonReader(boost::json::parse(kWidget).as_object()));
    TorvelHtmlView view(context);
    view.resize(400, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<QWidget*>("torvel-html-no-engine") != nullptr; }, 10000));
    EXPECT_EQ(view.frame(), nullptr);
    QStringList texts;
    for (auto* label : view.findChild<QWidget*>("torvel-html-no-engine")->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(currentLocalizations().webEngineRootWithSandbox())) << texts.join('|').toStdString();
}

// The member's path with answers lost, over the real API client against a loopback service that cuts the
// connection after doing the write. The page deletes row 5 and retries once told FAILED; the service did it
// and another member's new row took number 5 meanwhile, told apart by its data row id. Then the page adds rows
// while another member adds and deletes rows of the same table.
class TorvelHtmlLostAnswerTest : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        scope = std::make_unique<LocalizationScope>();
        scope->setLocale("en");
        kit::theme::ThemeManager::instance().setThemes(buildAppTheme(), buildDarkTheme());
        kit::theme::ThemeManager::instance().setMode(kit::theme::ThemeMode::Light);
        kit::ui::IconFont::instance().load(QStringLiteral(VL_ICON_ASSET_DIR));
        setScreenAssetsFolder(QStringLiteral(VL_TEST_ASSETS_DIR));
        TorvelHtmlKit::resetForTesting();
        PlatformServices::setWebViewFactory(&factory);
        TokenStorage::instance().setAccessToken(QStringLiteral("access-1"));
        serveTable();
    }
    void TearDown() override {
        PlatformServices::setWebViewFactory(nullptr);
        setScreenAssetsFolder({});
        SessionFixture::TearDown();
    }

    static Answer data(const boost::json::value& value) {
        return Answer::json(200, QByteArray::fromStdString(
                                     boost::json::serialize(boost::json::object{{"success", true}, {"data", value}})));
    }
    static Answer cut() {
        Answer answer;
        answer.closeWithoutAnswer = true;
        return answer;
    }
    static Answer refused() { return Answer::json(500, R"({"success":false,"error":"INTERNAL_ERROR"})"); }

    boost::json::object rowJson(std::int64_t n) const {
        boost::json::object cells;
        for (auto it = rows[n].constBegin(); it != rows[n].constEnd(); ++it)
            cells[it.key().toStdString()] = it.value().toStdString();
        return boost::json::object{{"rowNum", n}, {"dataRowId", ids.value(n)}, {"cells", std::move(cells)}};
    }
    // Another member's add: the next number, the next id.
    std::int64_t addTheirs(QMap<QString, QString> cells) {
        const std::int64_t rowNum = rows.isEmpty() ? 1 : rows.lastKey() + 1;
        rows.insert(rowNum, std::move(cells));
        ids[rowNum] = nextId++;
        return rowNum;
    }

    void serveTable() {
        server.route("GET", "/api/viewer/meta/7", [](const RecordedRequest&) {
            return data(boost::json::parse(
                R"({"group":{"tableId":7,"groupName":"Tasks"},"viewerSetting":{},
                    "columns":[{"columnId":3,"columnName":"Name","blockType":"text_block","columnType":1}]})"));
        });
        // Pages of rows, in the service's own order: the widget asks for no sort of its own.
        server.route("GET", "/api/viewer/data/7", [this](const RecordedRequest& request) {
            if (refuseReads > 0 && refuseReads-- > 0)
                return refused();
            const QUrlQuery query(QString::fromUtf8(request.query));
            const QList<std::int64_t> order = rows.keys();
            const int offset = query.queryItemValue("offset").toInt();
            const int limit = query.queryItemValue("limit").toInt();
            boost::json::array page;
            for (const std::int64_t n : order.mid(offset, limit))
                page.push_back(rowJson(n));
            return data(boost::json::object{{"rows", std::move(page)}, {"totalRows", rows.size()}});
        });
        for (int n = 1; n <= 9; ++n) {
            const QByteArray path = "/api/viewer/data/7/row/" + QByteArray::number(n);
            server.route("GET", path, [this, n](const RecordedRequest&) {
                if (refuseReads > 0 && refuseReads-- > 0)
                    return refused();
                if (!rows.contains(n))
                    return Answer::json(404, R"({"success":false,"error":"ROW_NOT_FOUND"})");
                boost::json::array cells;
                for (auto it = rows[n].constBegin(); it != rows[n].constEnd(); ++it)
                    cells.push_back(boost::json::object{{"columnField", it.key().toInt()},
                                                        {"cellValue", it.value().toStdString()}});
                return data(
                    boost::json::object{{"rowNum", n}, {"dataRowId", ids.value(n)}, {"cells", std::move(cells)}});
            });
        }
        server.route("POST", "/api/viewer/7/post", [this](const RecordedRequest& request) {
            ++adds;
            if (meanwhile)
                std::exchange(meanwhile, {})();
            QMap<QString, QString> cells;
            const boost::json::object body = boost::json::parse(request.body.toStdString()).as_object();
            for (const auto& cell : body.at("createInfo").at("cellModelList").as_array())
                cells.insert(QString::number(cell.at("columnField").to_number<std::int64_t>()),
                             QString::fromStdString(std::string(cell.at("cellValue").as_string())));
            if (cutAddsUnmade > 0) {
                --cutAddsUnmade;
                return cut();
            }
            const std::int64_t rowNum = addTheirs(std::move(cells));
            if (loseAdds > 0) {
                --loseAdds;
                return cut();
            }
            return data(
                boost::json::object{{"success", true}, {"field", rowNum}, {"recalculatedCells", boost::json::array()}});
        });
        server.route("POST", "/api/viewer/7/changes", [this](const RecordedRequest& request) {
            const boost::json::object body = boost::json::parse(request.body.toStdString()).as_object();
            for (const auto& change : body.at("changes").as_array()) {
                const auto& item = change.as_object();
                if (item.at("targetType") == "rowSettings") {
                    ++deletes;
                    rows.remove(item.at("targetField").to_number<std::int64_t>());
                } else {
                    const auto& field = item.at("targetField").as_object();
                    rows[field.at("rowNum").to_number<std::int64_t>()].insert(
                        QString::number(field.at("columnId").to_number<std::int64_t>()),
                        QString::fromStdString(std::string(item.at("changeInfo").at("cellValue").as_string())));
                }
            }
            if (loseDelete) {
                loseDelete = false;
                addTheirs({{"3", "another member's"}}); // the freed number is given again
                refuseReads = 1;
                return cut();
            }
            return data(boost::json::object{{"success", true}, {"recalculatedCells", boost::json::array()}});
        });
    }

    // Runs `js` in a widget of table 7 that may create and delete rows; the view stays shown.
    TorvelHtmlView* showWidget(const char* js) {
        PageWidgetContext context;
        context.host.container = &container;
        boost::json::object widget = boost::json::parse(R"JSON({
          "id": "h9", "type": "torvelHtml", "dataTableId": 7,
          "properties": {"html": "", "css": "", "js": "",
            "dataAccess": [{"tableId": 7, "write": ["createRow", "updateRow", "deleteRow"]}]}})JSON")
                                         .as_object();
        widget["properties"].as_object()["js"] = js;
        context.widget = WidgetConfigDto::fromJson(kit::JsonReader(widget));
        auto* layout = new QVBoxLayout(&window);
        auto* view = new TorvelHtmlView(context);
        layout->addWidget(view);
        window.resize(400, 600);
        window.show();
        return view;
    }

    QString attribute(TorvelHtmlView& view, const char* name) {
        const QVariant value = await(view.frame()->evaluateScript(
            QStringLiteral("document.body ? document.body.getAttribute('%1') : null").arg(name)));
        return value.isValid() && !value.isNull() ? value.toString() : QString();
    }

    std::unique_ptr<LocalizationScope> scope;
    plugins::QtWebViewFactory factory;
    kit::ProviderContainer container;
    QMap<std::int64_t, QMap<QString, QString>> rows{{1, {{"3", "a"}}}, {5, {{"3", "mine"}}}};
    // Data row ids, never given twice.
    QMap<std::int64_t, std::int64_t> ids{{1, 10001}, {5, 10005}};
    std::int64_t nextId = 10006;
    bool loseDelete = true;
    int loseAdds = 0;                // adds whose answer is cut after the service stored the row
    int cutAddsUnmade = 0;           // adds cut before the service stored the row
    std::function<void()> meanwhile; // another member's doing while the next add is on its way
    int refuseReads = 0;
    int adds = 0;
    int deletes = 0;
    QWidget window;
};

// `attempt(name, call, most, next)`: runs the call, tried again on failure up to `most` tries, and writes each
// outcome on the body: data-<name> = "<try>:<answer>", data-<name>-failed = "<try>:<code>".
const char* const kAttempt =
    "function attempt(name, call, most, next, tries) { tries = tries || 1; call().then(function (v) { "
    "document.body.setAttribute('data-' + name, tries + ':' + JSON.stringify(v)); if (next) next(); }, function (e) "
    "{ document.body.setAttribute('data-' + name + '-failed', tries + ':' + e.code); if (tries < most) "
    "attempt(name, call, most, next, tries + 1); else if (next) next(); }); } ";

TEST_F(TorvelHtmlLostAnswerTest, ARetriedDeleteNeverReachesAnotherMembersRowAndALostCreateIsNeverAnsweredAFoundRow) {
    rows.insert(4, {{"3", "b"}});
    ids[4] = 10004;
    const std::string js = std::string(kAttempt) +
                           "attempt('deleted', function () { return vl.deleteRow(7, 5); }, 3, function () { "
                           "attempt('created', function () { return vl.createRow(7, {'3': 'new'}); }, 3); });";
    loseAdds = 1;
    // While the add is on its way another member deletes the last row: ours takes its number.
    meanwhile = [this] { rows.remove(5); };
    TorvelHtmlView* view = showWidget(js.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->frame() != nullptr; }, 10000)) << "the kit did not load";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !attribute(*view, "data-deleted").isEmpty(); }, 30000));
    EXPECT_EQ(attribute(*view, "data-deleted-failed"), "1:FAILED") << "told FAILED while it could not be known";
    EXPECT_EQ(attribute(*view, "data-deleted"), "2:null") << "the retry found it done";
    EXPECT_EQ(deletes, 1);

    // The lost add was stored under a number the table held before, holding what was sent; still it may be
    // anyone's: the script is told so, and its retry adds a row of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !attribute(*view, "data-created").isEmpty(); }, 30000))
        << attribute(*view, "data-created-failed").toStdString();
    EXPECT_EQ(attribute(*view, "data-created-failed"), "1:FAILED");
    EXPECT_EQ(attribute(*view, "data-created"), R"(2:{"rowId":6,"values":{"3":"new"},"byName":{"Name":"new"}})")
        << "never the row the lost add may have made";
    EXPECT_EQ(adds, 2);
    EXPECT_EQ(rows.keys(), (QList<std::int64_t>{1, 4, 5, 6}));
}

// An add cut before the service made it, while another member adds a row of the same values: the script is
// never answered with their row, and its next update writes into none of it.
TEST_F(TorvelHtmlLostAnswerTest, ALostCreateIsNeverAnsweredWithAnotherMembersRowOfTheSameValues) {
    loseDelete = false;
    cutAddsUnmade = 1;
    meanwhile = [this] { addTheirs({{"3", "same"}}); };
    const std::string js = std::string(kAttempt) +
                           "attempt('same', function () { return vl.createRow(7, {'3': 'same'}).then(function (row) { "
                           "return vl.updateRow(7, row.rowId, {'3': 'mine'}); }); }, 1, function () { "
                           "document.body.setAttribute('data-ready', '1'); });";
    TorvelHtmlView* view = showWidget(js.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->frame() != nullptr; }, 10000)) << "the kit did not load";
    ASSERT_TRUE(QTest::qWaitFor([&] { return attribute(*view, "data-ready") == "1"; }, 30000));
    EXPECT_EQ(attribute(*view, "data-same-failed"), "1:FAILED") << "told it may have been made";
    EXPECT_TRUE(attribute(*view, "data-same").isEmpty()) << "never answered with their row";
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(rows.keys(), (QList<std::int64_t>{1, 5, 6}));
    EXPECT_EQ(rows.value(6).value("3"), "same") << "their row is never written";
}

// One add in doubt never blocks another: an add whose answer was lost is followed at once by an add of other
// values, which is made. An add beside another member's row with the same values, made at the same moment, is
// said not to be confirmed (never to have failed to be made), and the script's next ask adds.
TEST_F(TorvelHtmlLostAnswerTest, AnAddInDoubtBlocksNoOtherAddAndOneNotToldApartIsSaidOnce) {
    loseDelete = false;
    loseAdds = 1;
    const std::string js =
        std::string(kAttempt) +
        "attempt('x', function () { return vl.createRow(7, {'3': 'x'}); }, 1, function () { "
        "attempt('y', function () { return vl.createRow(7, {'3': 'y'}); }, 1, function () { "
        "document.body.setAttribute('data-ready', '1'); }); }); "
        "document.addEventListener('same', function () { attempt('same', function () { return vl.createRow(7, "
        "{'3': 'same'}); }, 2); });";
    TorvelHtmlView* view = showWidget(js.c_str());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->frame() != nullptr; }, 10000)) << "the kit did not load";
    ASSERT_TRUE(QTest::qWaitFor([&] { return attribute(*view, "data-ready") == "1"; }, 30000));
    EXPECT_EQ(attribute(*view, "data-x-failed"), "1:FAILED");
    EXPECT_EQ(attribute(*view, "data-y"), R"(1:{"rowId":7,"values":{"3":"y"},"byName":{"Name":"y"}})")
        << "the add in doubt before it blocks nothing";
    EXPECT_EQ(adds, 2);

    // Another member adds a row with the same values while ours is on its way; our answer is lost.
    loseAdds = 1;
    meanwhile = [this] { addTheirs({{"3", "same"}}); };
    // Asked from outside the page's script: a DOM event reaches it from any script world.
    await(view->frame()->evaluateScript(QStringLiteral("document.dispatchEvent(new Event('same')); 1")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !attribute(*view, "data-same").isEmpty(); }, 30000));
    EXPECT_EQ(attribute(*view, "data-same-failed"), "1:FAILED") << "said once";
    EXPECT_EQ(attribute(*view, "data-same"), R"(2:{"rowId":10,"values":{"3":"same"},"byName":{"Name":"same"}})")
        << "asked again, it adds";
    EXPECT_EQ(adds, 4);
}

} // namespace
} // namespace vl::test
