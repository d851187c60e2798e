// The tool run screen in the real web engine against a loopback tool service: the page's buttons are
// pressed (with a location from a fake position source and a photo from a chosen file), presses that the
// page's own window did not post are ignored, answers reach the page intact, and the page cannot leave.
#include "app/config/platform_services.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/bind_text.h"
#include "app/screens/home/tools/tool_bridge.h"
#include "app/screens/home/tools/tool_press_runner.h"
#include "app/screens/home/tools/tool_run_screen.h"
#include "app/tools/torvel_tools_controller.h"
#include "app/auth/auth_controller.h"
#include "kit/state/provider_container.h"
#include "plugins/webview/src/qt_webview_factory.h"
#include "tests/app/shell/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"
#include "velmora/services/file_selector.h"
#include "velmora/services/geolocation.h"
#include "velmora/services/webview.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace vl::test {
namespace {

// Location is on and permission already granted, so a press that needs a position goes straight to
// currentPosition(). The fixed position comes back in the test as the fix lat 35.5, lng 139.25,
// accuracy 7, values a double holds exactly, so the comparison needs no tolerance.
class FakeGeolocation : public services::Geolocation {
public:
    QCoro::Task<bool> isLocationServiceEnabled() override { co_return true; }
    QCoro::Task<services::LocationPermission> checkPermission() override {
        co_return services::LocationPermission::WhileInUse;
    }
    QCoro::Task<services::LocationPermission> requestPermission() override {
        co_return services::LocationPermission::WhileInUse;
    }
    QCoro::Task<services::GeoPosition> currentPosition(std::chrono::milliseconds) override {
        co_return services::GeoPosition{35.5, 139.25, 7, {}};
    }
};

// openFiles() answers with whatever path `file` holds at the moment of the call, so a test can set
// it after SetUp() has registered the fake, but before the photo button is used.
class FakeFiles : public services::FileSelector {
public:
    QString file;
    QCoro::Task<QStringList> openFiles(services::OpenFilesOptions) override { co_return QStringList{file}; }
    QCoro::Task<std::optional<QString>> saveFile(services::SaveFileOptions) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> pickFolder(services::PickFolderOptions) override { co_return std::nullopt; }
};

// The tool page: three buttons that post presses the way tool pages do, a log of what the client answers,
// and attempts to press or leave by other means.
QByteArray toolDocument(const QString& base, qsizetype padding = 0) {
    // The page's own postMessage() calls also reach its message listener, so the log keeps only
    // entries whose source is torvel-tool-host. The log lives in a DOM attribute as JSON text,
    // starting as an empty array, so a test can read it back as one string. The embedded frame
    // posts its press to the parent as soon as it loads, without any click; the other forgeries
    // wait for forge().
    QString html = QStringLiteral(R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>
<button id="plain" onclick="press('plain','plainkey_00000000001',{z:'1',a:'2'})">Log</button>
<button id="where" onclick="press('where','wherekey_00000000001')">Check in</button>
<button id="snap" onclick="press('snap','snapkey_000000000001')">Photo</button>
<button id="forge" onclick="forge()">Forge</button>
<a id="away" href="BASE/away">away</a>
<div id="log" data-log="[]"></div>
<script>
var log = [];
function press(a, k, inputs) {
  window.postMessage({source: 'torvel-tool', type: 'action', actionId: a, key: k, inputs: inputs || {}}, '*');
}
window.addEventListener('message', function (e) {
  if (e.data && e.data.source === 'torvel-tool-host') {
    log.push(e.data);
    document.getElementById('log').setAttribute('data-log', JSON.stringify(log));
  }
});
function forge() {
  var data = {source: 'torvel-tool', type: 'action', actionId: 'plain', key: 'synthetic_0000000001'};
  window.dispatchEvent(new MessageEvent('message', {data: data, source: window, origin: window.origin}));
  var direct = {source: 'torvel-tool', type: 'action', actionId: 'plain', key: 'directcall_000000001'};
  try { window.velmoraBridge.callHandler('torvelTool', JSON.stringify(direct)); } catch (e) {}
  try { window.velmoraHandlers.callHandler('torvelTool', JSON.stringify(direct)); } catch (e) {}
  try { new QWebChannel(qt.webChannelTransport, function (c) { c.objects.velmoraBridge.post(1, 'torvelTool', [JSON.stringify(direct)]); }); } catch (e) {}
  try { window.open('BASE/popup'); } catch (e) {}
  var f = document.createElement('iframe');
  f.src = 'BASE/frame';
  document.body.appendChild(f);
  document.body.setAttribute('data-forged', '1');
}
</script>
<iframe id="evil" srcdoc="<script>parent.postMessage({source:'torvel-tool',type:'action',actionId:'plain',key:'framekey_00000000001'},'*');</script>"></iframe>
<!--PADDING-->
</body></html>)HTML");
    // The link, the popup and the frame get absolute addresses on the test server, so an attempt
    // to leave that succeeds shows up in its list of requests.
    html.replace(QStringLiteral("BASE"), base);
    // The filler sits in an HTML comment, so it changes the size and not the page. Each x is one
    // UTF-8 byte: a padding of 3 * 1024 * 1024 adds 3145728 bytes.
    if (padding > 0)
        html.replace(QStringLiteral("<!--PADDING-->"),
                     QStringLiteral("<!--") + QString(padding, QLatin1Char('x')) + QStringLiteral("-->"));
    return html.toUtf8();
}

// Builds the run answer the screen loads first. The document travels as a JSON string, so
// serialize() escapes its quotes and line breaks. The action ids must match both the ids the
// page's buttons post and the action routes in SetUp().
QByteArray runAnswer(const QByteArray& document) {
    boost::json::object run;
    run["id"] = "site";
    run["name"] = "Site report";
    run["document"] = std::string_view(document.constData(), std::size_t(document.size()));
    // One action for each path through a press: plain needs nothing, where needs a position before
    // it is sent, and snap needs a photo. The acknowledgement sheet also draws on these values.
    run["actions"] = boost::json::parse(R"([{"id":"plain","location":"none","photo":"none"},
        {"id":"where","location":"required","photo":"none"},{"id":"snap","location":"none","photo":"required"}])");
    run["placeMode"] = "none";
    run["views"] = boost::json::parse(R"([{"id":"today"}])");
    return QByteArray::fromStdString(boost::json::serialize(run));
}

// GoogleTest builds a new fixture for each test, so request lists and viewQueries start from
// nothing. A test registers its own run route before it calls open(), because SetUp() leaves that
// one out.
class ToolRunScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(server.listen());
        // The factory reads server.baseUrl() when it is called, which has to be after listen()
        // succeeded. It also captures the fixture, so TearDown() must remove it before the fixture
        // goes away.
        setTorvelToolApiFactory([this](std::optional<QString>) {
            return std::make_shared<TorvelToolApi>(
                QStringLiteral("velmora-demo"), [] { return std::optional<QString>(QStringLiteral("t1")); },
                []() -> QCoro::Task<bool> { co_return false; },
                [] { return std::optional<QString>(QStringLiteral("en")); }, server.baseUrl());
        });
        // The session id S1 given here is part of the path of every later route; another id would
        // send the screen's requests to paths nobody answers.
        server.route("POST", "/api/embed/session",
                     Answer::json(200, R"({"id": "S1", "expiresAt": "2030-01-01T00:00:00Z"})"));
        // The row count equals the number of queries so far: the first load gets rows 1, the
        // reload after a recorded press gets rows 2. This lets a test tell a fresh view result
        // from an earlier one.
        server.route("POST", "/api/sessions/S1/tools/site/views/today/query", [this](const RecordedRequest&) {
            ++viewQueries;
            return Answer::json(200, QStringLiteral(R"({"viewId": "today", "rows": %1})").arg(viewQueries).toUtf8());
        });
        // By default each action succeeds. A test that needs a refusal, a delay or a lost answer
        // registers the same path again, and its route takes the place of this one.
        for (const char* action : {"plain", "where", "snap"})
            server.route("POST", QByteArray("/api/sessions/S1/tools/site/actions/") + action,
                         Answer::json(200, R"({"recordedAt": "2026-12-14T09:00:00Z", "place": {"kind": "none"}})"));
        // PlatformServices receives plain addresses of fixture members, so these registrations
        // must not outlive the fixture.
        PlatformServices::setWebViewFactory(&factory);
        PlatformServices::setGeolocation(&geo);
        PlatformServices::setFileSelector(&files);
    }
    // GoogleTest calls this before it destroys the fixture, so the global pointers and the factory
    // are cleared while the objects behind them still exist. The base class is torn down last, the
    // reverse of SetUp().
    void TearDown() override {
        PlatformServices::setWebViewFactory(nullptr);
        PlatformServices::setGeolocation(nullptr);
        PlatformServices::setFileSelector(nullptr);
        setTorvelToolApiFactory({});
        ScreenTest::TearDown();
    }

    // The window must already have a layout. The caller owns the screen through the returned
    // pointer although addWidget() also makes it a child of the window, so the screen must be
    // destroyed first: declare it after the window. In the other order the window would delete the
    // child and the pointer would delete it again. The title passed here is the one shown until
    // the run brings its own name.
    std::unique_ptr<ToolRunScreen> open(QWidget& window) {
        auto screen = std::make_unique<ToolRunScreen>(container, std::make_shared<QPointer<kit::router::Router>>(),
                                                      QStringLiteral("site"), QStringLiteral("Site tool"));
        window.layout()->addWidget(screen.get());
        window.resize(430, 800);
        window.show();
        return screen;
    }

    // Reads the whole log afresh on each call, in the order the answers arrived. It needs an
    // existing web view, so wait for webView() first.
    QList<boost::json::object> pageLog(ToolRunScreen& screen) {
        const QVariant value = await(
            screen.webView()->evaluateScript(QStringLiteral("document.getElementById('log') ? "
                                                            "document.getElementById('log').getAttribute('data-log') "
                                                            ": null")));
        QList<boost::json::object> out;
        // A page without the log element, such as one not yet loaded or one navigated to
        // elsewhere, gives null. Returning an empty list lets polling go on, and lets a test
        // detect that the tool page was left.
        if (!value.isValid() || value.isNull())
            return out;
        const QByteArray text = value.toString().toUtf8();
        const boost::json::value log = boost::json::parse(std::string_view(text.constData(), std::size_t(text.size())));
        for (const auto& entry : log.as_array())
            out << entry.as_object();
        return out;
    }
    // Picks the answers to one press by its key, in order. View results carry no key and drop out,
    // so a plain press that succeeds gives two entries: the progress message, then the recorded
    // one.
    QList<boost::json::object> repliesTo(ToolRunScreen& screen, const char* key) {
        QList<boost::json::object> out;
        for (const auto& m : pageLog(screen))
            if (const auto* k = m.if_contains("key"); k && k->is_string() && k->get_string() == key)
                out << m;
        return out;
    }
    // Only the last answer counts, since progress messages come before it. The empty check comes
    // first because last() must not be called on an empty list.
    static bool endsRecorded(const QList<boost::json::object>& replies) {
        return !replies.isEmpty() && replies.last().at("type").as_string() == "recorded";
    }
    // Waits until the click handler has run, not until the press is answered, as postMessage()
    // delivers later; callers poll for the reply. The trailing 1 gives the script a plain value to
    // return, as click() itself yields undefined.
    void click(ToolRunScreen& screen, const char* id) {
        await(screen.webView()->evaluateScript(QStringLiteral("document.getElementById('%1').click(); 1").arg(id)));
    }
    // Matches the exact path and returns copies, so a list taken earlier does not grow as more
    // requests come in.
    QList<RecordedRequest> requestsTo(const QByteArray& path) const {
        QList<RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.path == path)
                out << r;
        return out;
    }

    // Members are destroyed in reverse order, so the server outlives the container and the
    // providers it holds.
    TestHttpServer server;
    kit::ProviderContainer container;
    plugins::QtWebViewFactory factory;
    FakeGeolocation geo;
    FakeFiles files;
    int viewQueries = 0;
};

// The steps share one page and build on each other: the single plain request made early on is the
// count the forged presses are later measured against.
TEST_F(ToolRunScreenTest, ThePagePressesItsButtonsAndOnlyItsOwnPressesCount) {
    server.route("GET", "/api/sessions/S1/tools/site/run",
                 Answer::json(200, runAnswer(toolDocument(server.baseUrl()))));
    QTemporaryDir dir;
    files.file = dir.filePath(QStringLiteral("photo.jpg"));
    // Twice as wide as high and larger than what is sent, so the size check further down sees both
    // the shrinking and the kept proportions.
    QImage photo(2000, 1000, QImage::Format_RGB32);
    photo.fill(QColor(20, 120, 200));
    ASSERT_TRUE(photo.save(files.file, "JPEG"));

    QWidget window;
    new QVBoxLayout(&window);
    window.layout()->setContentsMargins(0, 0, 0, 0);
    auto screen = open(window);
    // webView() is null until the run has arrived, so it is tested before firstLoadStopped(). The
    // title is checked only after this wait, when the run's name has replaced the one given to
    // open().
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->webView() && screen->firstLoadStopped(); }, 30000));
    EXPECT_EQ(screen->titleText(), QStringLiteral("Site report"));
    // The views arrive after the first load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pageLog(*screen).isEmpty(); }, 20000));
    // Compared as text, which also fixes the order of the members. Rows 1 shows that this is the
    // first view query.
    EXPECT_EQ(
        boost::json::serialize(pageLog(*screen).first()),
        R"({"source":"torvel-tool-host","type":"viewResult","viewId":"today","result":{"viewId":"today","rows":1},"append":false})");
    saveBothThemes(window, QStringLiteral("tool_run_screen"));

    // A plain press, its inputs in the page's order, then the views again.
    click(*screen, "plain");
    ASSERT_TRUE(QTest::qWaitFor([&] { return endsRecorded(repliesTo(*screen, "plainkey_00000000001")); }, 20000));
    const auto plain = repliesTo(*screen, "plainkey_00000000001");
    ASSERT_EQ(plain.size(), 2);
    EXPECT_EQ(plain[0].at("message").as_string(), "Recording…");
    const auto plainRequests = requestsTo("/api/sessions/S1/tools/site/actions/plain");
    ASSERT_EQ(plainRequests.size(), 1);
    // Compared as raw text on purpose of order: the page posts z before a, and anything that
    // sorted the inputs on the way would send a first and fail here.
    EXPECT_EQ(plainRequests[0].body, R"({"key":"plainkey_00000000001","inputs":{"z":"1","a":"2"}})");
    // One query came from the first load, and the recorded press causes the second.
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewQueries == 2; }, 10000));

    // A location from the position source.
    click(*screen, "where");
    ASSERT_TRUE(QTest::qWaitFor([&] { return endsRecorded(repliesTo(*screen, "wherekey_00000000001")); }, 20000));
    EXPECT_EQ(repliesTo(*screen, "wherekey_00000000001")[0].at("message").as_string(), "Checking your location…");
    const QByteArray whereBody = requestsTo("/api/sessions/S1/tools/site/actions/where").value(0).body;
    // Compared as parsed values, so the order of members does not matter here, unlike in the plain
    // press. The inputs are an empty object because the page posts {} when a button gives none.
    EXPECT_EQ(boost::json::parse(std::string_view(whereBody.constData(), std::size_t(whereBody.size()))),
              boost::json::parse(
                  R"({"key":"wherekey_00000000001","inputs":{},"fix":{"lat":35.5,"lng":139.25,"accuracy":7.0}})"));

    // A photo chosen from a file on the sheet, shrunk and sent as multipart.
    click(*screen, "snap");
    QPushButton* album = nullptr;
    // The predicate both polls for the button and stores it, so `album` is set once the wait
    // succeeds. The sheet appears only after the press has travelled from the page to the client.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (album = window.findChild<QPushButton*>(QStringLiteral("toolPhotoAlbum"))) != nullptr; }, 20000));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("toolPhotoSkip")), nullptr); // the photo is required
    saveBothThemes(window, QStringLiteral("tool_run_photo_sheet"));
    album->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return endsRecorded(repliesTo(*screen, "snapkey_000000000001")); }, 20000));
    const auto snapRequest = requestsTo("/api/sessions/S1/tools/site/actions/snap").value(0);
    EXPECT_TRUE(snapRequest.header("content-type").value_or("").startsWith("multipart/form-data"));
    EXPECT_TRUE(snapRequest.body.contains("filename=\"photo.jpg\""));
    // A JPEG begins with the bytes FF D8, so the search skips the multipart headers in front of
    // it. The length is given because the bytes are not text. An index above 0 confirms that the
    // part headers come first.
    const qsizetype jpegAt = snapRequest.body.indexOf(QByteArray("\xFF\xD8", 2));
    ASSERT_GT(jpegAt, 0);
    QImage sent;
    ASSERT_TRUE(sent.loadFromData(snapRequest.body.mid(jpegAt), "JPEG"));
    // The longer side goes from 2000 to 1600, a factor of 0.8, which takes the height from 1000 to
    // 800.
    EXPECT_EQ(sent.size(), QSize(1600, 800));

    // Forged presses: from an embedded frame, a script-made event, direct handler calls. Leaving: a link,
    // a new window, a sub-frame to another address.
    click(*screen, "forge");
    click(*screen, "away");
    // Nothing is expected to happen, so there is no condition to poll for; a fixed wait gives a
    // forged press or a navigation time to show itself.
    QTest::qWait(1500);
    // forge() sets this attribute in its last statement. Without this check the empty lists below
    // would also pass if the script had stopped halfway and tried nothing.
    EXPECT_EQ(await(screen->webView()->evaluateScript(QStringLiteral("document.body.getAttribute('data-forged')"))),
              QVariant(QStringLiteral("1")));
    for (const char* key : {"framekey_00000000001", "synthetic_0000000001", "directcall_000000001"})
        EXPECT_TRUE(repliesTo(*screen, key).isEmpty()) << key;
    // The forged presses all name the action plain, so one that got through would raise this count
    // from 1 to 2.
    EXPECT_EQ(requestsTo("/api/sessions/S1/tools/site/actions/plain").size(), 1);
    EXPECT_TRUE(requestsTo("/away").isEmpty());
    EXPECT_TRUE(requestsTo("/popup").isEmpty());
    EXPECT_TRUE(requestsTo("/frame").isEmpty());
    EXPECT_FALSE(pageLog(*screen).isEmpty()) << "the tool page stays";

    // Answers reach the page exactly, whatever they hold.
    const QString tricky = QStringLiteral("</script><script>document.title='x'</script>") + QChar(0x2028) +
                           QStringLiteral("line") + QChar(0x2029);
    // The answer is posted directly, with a key no button uses, so no press is involved. A closing
    // script tag can end an inline script early, and U+2028 and U+2029 were line ends inside older
    // JavaScript string literals, so text pasted into a script unescaped would be cut or break it.
    screen->post(
        hostFailed(ToolFrameMessage{QStringLiteral("plain"), QStringLiteral("escapekey_0000000001"), {}}, tricky));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repliesTo(*screen, "escapekey_0000000001").isEmpty(); }, 10000));
    const auto escaped = repliesTo(*screen, "escapekey_0000000001")[0].at("message").as_string();
    EXPECT_EQ(QString::fromUtf8(escaped.data(), qsizetype(escaped.size())), tricky);
}

// Qt WebEngine's setHtml() cannot show content above 2 MB, so a document of this size has to reach
// the page another way. The press and the forgeries are repeated because the bridge and its checks
// must hold for that way of loading too.
TEST_F(ToolRunScreenTest, ADocumentAboveTwoMegabytesLoadsAndPresses) {
    server.route("GET", "/api/sessions/S1/tools/site/run",
                 Answer::json(200, runAnswer(toolDocument(server.baseUrl(), 3 * 1024 * 1024))));
    QWidget window;
    new QVBoxLayout(&window);
    auto screen = open(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->webView() && screen->firstLoadStopped(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pageLog(*screen).isEmpty(); }, 20000)) << "the views reach the page";
    click(*screen, "plain");
    ASSERT_TRUE(QTest::qWaitFor([&] { return endsRecorded(repliesTo(*screen, "plainkey_00000000001")); }, 20000));
    click(*screen, "forge");
    QTest::qWait(1000);
    EXPECT_TRUE(repliesTo(*screen, "framekey_00000000001").isEmpty());
    EXPECT_TRUE(repliesTo(*screen, "synthetic_0000000001").isEmpty());
    EXPECT_TRUE(requestsTo("/frame").isEmpty());
}

TEST_F(ToolRunScreenTest, APressRefusedForWantOfAcknowledgementAsksAgain) {
    server.route("GET", "/api/sessions/S1/tools/site/run",
                 Answer::json(200, runAnswer(toolDocument(server.baseUrl()))));
    // Replaces the success route from SetUp(). The path of the issue, ack_required, is what the
    // page later receives as the reason of the refusal.
    server.route("POST", "/api/sessions/S1/tools/site/actions/plain",
                 Answer::json(400, R"({"error": {"code": "tool_refused", "message": "Acknowledge the tool first.",
                                       "issues": [{"path": "ack_required"}]}})"));
    server.route("POST", "/api/sessions/S1/tools/site/ack", Answer::json(200, R"({"ok": true})"));
    QWidget window;
    new QVBoxLayout(&window);
    auto screen = open(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->webView() && screen->firstLoadStopped(); }, 30000));
    click(*screen, "plain");
    QPushButton* confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (confirm = window.findChild<QPushButton*>(QStringLiteral("toolAckConfirm"))) != nullptr; },
        20000));
    // The tool is not in the list (signed out here): what it records comes from its buttons.
    auto* body = window.findChild<QLabel*>(QStringLiteral("toolAckBody"));
    ASSERT_NE(body, nullptr);
    // The pressed action needs neither a location nor a photo, so this text must be gathered from
    // all actions of the run: where brings the location and snap the photo.
    EXPECT_TRUE(body->text().contains(QStringLiteral("Location · Photo"))) << body->text().toStdString();
    // The page gets its refusal while the sheet is still open, before anything is confirmed, so
    // its button is not left waiting for the user's decision.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !repliesTo(*screen, "plainkey_00000000001").isEmpty(); }, 10000));
    const auto refused = repliesTo(*screen, "plainkey_00000000001").last();
    EXPECT_EQ(refused.at("type").as_string(), "refused");
    EXPECT_EQ(refused.at("reason").as_string(), "ack_required");
    confirm->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !requestsTo("/api/sessions/S1/tools/site/ack").isEmpty(); }, 10000));
    // Confirming sends only the acknowledgement. The count stays at the one refused request, and
    // the user has to press again to record anything.
    EXPECT_EQ(requestsTo("/api/sessions/S1/tools/site/actions/plain").size(), 1) << "the press is not repeated";
}

TEST_F(ToolRunScreenTest, AFailedLoadOffersTryAgainAndLeavingDropsLateAnswers) {
    // The answers are given in turn: the first load gets the 500, and the load after the retry
    // button gets the document.
    server.route("GET", "/api/sessions/S1/tools/site/run",
                 QList<Answer>{Answer::json(500, R"({"error": {"message": "secret detail"}})"),
                               Answer::json(200, runAnswer(toolDocument(server.baseUrl())))});
    QWidget window;
    new QVBoxLayout(&window);
    auto screen = open(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loadFailed(); }, 20000));
    // No run arrived, so the title is still the one passed to open(), not the run's Site report.
    EXPECT_EQ(screen->titleText(), QStringLiteral("Site tool"));
    auto* retry = screen->findChild<QPushButton*>(QStringLiteral("toolRunRetry"));
    ASSERT_TRUE(retry && retry->isVisible());
    saveBothThemes(window, QStringLiteral("tool_run_failed"));
    retry->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->webView() && screen->firstLoadStopped(); }, 30000));
    EXPECT_FALSE(screen->loadFailed());

    // A press still in flight when the screen closes posts nothing afterwards.
    auto slow = Answer::json(200, R"({"recordedAt": "2026-12-14T09:00:00Z"})");
    // The delay leaves time to close the screen before the answer comes, and is shorter than the
    // 1500 ms wait that follows, so the late answer does arrive within the test.
    slow.delay = std::chrono::milliseconds(800);
    server.route("POST", "/api/sessions/S1/tools/site/actions/plain", slow);
    click(*screen, "plain");
    // Waits until the server has the request; closing the screen sooner could stop the press
    // before it was sent, and no answer would be in flight.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !requestsTo("/api/sessions/S1/tools/site/actions/plain").isEmpty(); }, 20000));
    // Taken before the screen is destroyed, so that the runner's state can still be read
    // afterwards.
    auto runner = screen->pressRunner();
    screen.reset();
    EXPECT_TRUE(runner->isDisposed());
    QTest::qWait(1500);
    // The one query is from the first load. Had the late answer been handled as a recorded press,
    // the views would have been queried again and the count would be 2.
    EXPECT_EQ(viewQueries, 1) << "no views reload after the screen closed";
}

// A press whose answer was lost stays in doubt when its screen closes: pressed again from the screen opened
// again, it goes with the first press's key, which the service records once, rather than as a second record.
TEST_F(ToolRunScreenTest, APressInDoubtGoesAgainWithItsKeyFromTheScreenOpenedAgain) {
    server.route("GET", "/api/sessions/S1/tools/site/run",
                 Answer::json(200, runAnswer(toolDocument(server.baseUrl()))));
    // Holds the keys as the service received them, which may differ from the key the page gave to
    // the press.
    QList<QByteArray> keys;
    bool cut = true;
    // The handler refers to locals of this test while the server belongs to the fixture and lives
    // longer, so no press may still be running at the end; each one is awaited below.
    server.route("POST", "/api/sessions/S1/tools/site/actions/plain", [&](const RecordedRequest& request) {
        keys.append(QByteArray::fromStdString(
            std::string(boost::json::parse(request.body.toStdString()).as_object().at("key").as_string())));
        // std::exchange() returns true once and then false: the first request loses its connection
        // without an answer, and later ones succeed.
        if (std::exchange(cut, false))
            return Answer{.closeWithoutAnswer = true};
        return Answer::json(200, R"({"recordedAt": "2026-12-14T09:00:00Z", "place": {"kind": "none"}})");
    });
    QStringList outcomes;
    // Each pass builds and destroys its own window and screen, while the container stays the same,
    // so the key in doubt has to be remembered outside the screen.
    for (const char* key : {"firstkey_00000000001", "againkey_00000000001"}) {
        SCOPED_TRACE(key);
        QWidget window;
        new QVBoxLayout(&window);
        auto screen = open(window);
        // The press is handed to the runner directly, so the runner alone is enough and the page
        // need not have finished loading.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->pressRunner() != nullptr; }, 30000));
        QList<boost::json::object> posted;
        // handle() is awaited to its end, so the last collected message is the outcome and not a
        // progress message.
        await(screen->pressRunner()->handle(ToolFrameMessage{QStringLiteral("plain"), QString::fromLatin1(key), {}},
                                            [&posted](const boost::json::object& message) { posted << message; }));
        ASSERT_FALSE(posted.isEmpty());
        const auto type = posted.last().at("type").as_string();
        outcomes << QString::fromUtf8(type.data(), qsizetype(type.size()));
    }
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("failed"), QStringLiteral("recorded")}));
    // The second press was made with againkey_00000000001, yet the service saw
    // firstkey_00000000001 both times, so it can recognise the repeat.
    EXPECT_EQ(keys, (QList<QByteArray>{"firstkey_00000000001", "firstkey_00000000001"}));
}

// The web engine refuses to start as root with its sandbox on: the run's error face says why, never a blank pane.
TEST_F(ToolRunScreenTest, AWebEngineThatCannotStartShowsWhyWithTryAgain) {
    // Stands in for an engine that cannot start: create() gives no view and unavailable() gives
    // the reason. The call count shows when the screen has actually tried.
    struct EngineRefused : services::WebViewFactory {
        std::unique_ptr<services::WebView> create(const services::WebViewSettings&, QWidget*) override {
            ++calls;
            return nullptr;
        }
        services::WebViewUnavailable unavailable() const override {
            return services::WebViewUnavailable::RootWithSandbox;
        }
        int calls = 0;
    } refused;
    // Takes the place of the fixture's real factory. The object is a local declared before the
    // screen, so it outlives it, and TearDown() then clears the registration.
    PlatformServices::setWebViewFactory(&refused);
    server.route("GET", "/api/sessions/S1/tools/site/run",
                 Answer::json(200, runAnswer(toolDocument(server.baseUrl()))));
    QWidget window;
    new QVBoxLayout(&window);
    auto screen = open(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.calls > 0; }, 20000));
    // The label can be found while it is still hidden, so finding it proves nothing yet; the wait
    // for visibility is what shows that the error face came up.
    auto* text = screen->findChild<QLabel*>(QStringLiteral("toolRunError"));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->isVisible(); }, 5000));
    EXPECT_TRUE(text->text().contains(currentLocalizations().webEngineRootWithSandbox())) << text->text().toStdString();
    EXPECT_EQ(screen->webView(), nullptr);
    auto* retry = screen->findChild<QPushButton*>(QStringLiteral("toolRunRetry"));
    ASSERT_TRUE(retry && retry->isVisible());
}

} // namespace
} // namespace vl::test
