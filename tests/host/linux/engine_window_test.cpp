/*
 * Opens a real host window on Linux with a test application library and checks the window, the
 * engine's life and the badge. The fixture builds a window for each of its tests, and its `call`
 * helper sends an encoded method call through the engine's messenger and waits for the envelope.
 * The badge tests go that way and then look at the stored count, the window icon or the signal on
 * the session bus. Frames, replies and signals need a running Qt event loop, so the tests wait
 * with qWaitFor instead of blocking.
 */
#include <QDBusConnection>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>

#include "host/linux/badge_icon.h"
#include "host/linux/engine_window.h"
#include "host/linux/launcher_badge.h"
#include "velmora/codec/codec.h"

namespace {

using vl::codec::EncodableMap;
using vl::codec::EncodableValue;
using vl::host::EngineProject;
using vl::host::EngineWindow;

// The ICU path points nowhere and the fixture still expects a window, so a start must not depend
// on that file. The library path is the one that decides: the failure test changes it alone.
EngineProject testProject() {
    EngineProject project;
    project.assetsPath = "/tmp/assets";
    project.icuDataPath = "/nonexistent/icudtl.dat";
    project.appLibraryPath = VL_TEST_APP;
    return project;
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback keeps the engine it was given, so that a test can compare it with the
        // window's own. The service is static because its address is handed to the registrar and
        // must stay valid after the callback returns.
        window_.emplace(testProject(), [this](VlEngineRef engine) {
            registeredWith_ = engine;
            static int service = 1;
            VlPluginRegistrarPublishService(VlEngineGetRegistrarForPlugin(engine, "TestPlugin"), "test.service",
                                            &service, nullptr);
        });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // window without checking it again.
        ASSERT_TRUE(window_->createTopLevel("Velmora", QPoint(10, 10), QSize(430, 880)));
    }

    // Looks the application's widget up by object name. The result is null until the application
    // has made it, which some tests use as the sign that it is running.
    QWidget* root() const { return window_->window()->findChild<QWidget*>("test_root"); }

    // One call through the real messenger; the envelope the sender got back.
    vl::codec::MethodResult call(const std::string& method, const EncodableValue& arguments) {
        const auto bytes = vl::codec::encodeMethodCall({method, arguments});
        // The lambda below captures nothing and reaches this local through userData. It therefore
        // has to stay alive until the reply has come.
        struct Answer {
            bool done = false;
            std::vector<uint8_t> bytes;
        } answer;
        VlMessengerSend(
            VlEngineGetMessenger(window_->engine()), EngineWindow::kBadgeChannel, bytes.data(), bytes.size(),
            [](const uint8_t* data, size_t size, void* userData) {
                auto* a = static_cast<Answer*>(userData);
                a->done = true;
                // A reply without data still counts as done, but leaves the byte vector empty.
                if (data)
                    a->bytes.assign(data, data + size);
            },
            &answer);
        // qWaitFor runs the event loop, which lets the reply arrive while this function waits.
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.done; }, 5000));
        return vl::codec::decodeEnvelope(answer.bytes.data(), answer.bytes.size());
    }

    // Optional because the window is built in SetUp, with a callback that refers to the fixture.
    std::optional<EngineWindow> window_;
    VlEngineRef registeredWith_ = nullptr;
};

TEST_F(HostWindow, OpensTitledAndPlacedAndShowsOnlyAfterTheFirstFrame) {
    QWidget* window = window_->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Velmora");
    EXPECT_EQ(window->pos(), QPoint(10, 10));
    EXPECT_EQ(window->size(), QSize(430, 880));
    // The test has not run the event loop yet. The wait below is what gives the first frame a
    // chance to come.
    EXPECT_FALSE(window->isVisible()) << "hidden until the engine drew a frame";

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, 5000));
    ASSERT_NE(root(), nullptr) << "the first frame already holds the application's root";
    auto* view = static_cast<QWidget*>(VlViewGetNativeWindow(VlViewControllerGetView(window_->controller())));
    EXPECT_EQ(view->parentWidget(), window);
    EXPECT_EQ(view->size(), window->size()) << "the view fills the client area";
    EXPECT_EQ(registeredWith_, window_->engine());
    EXPECT_TRUE(root()->property("vl_service_seen").toBool()) << "plug-ins are registered before the entry runs";
}

TEST_F(HostWindow, DestroyingTheWindowEndsTheEngine) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return root() != nullptr; }, 5000));
    // QPointer turns null when its object is deleted. It proves that the application's widget was
    // destroyed and not just detached, where a raw pointer would dangle.
    QPointer<QWidget> appRoot(root());
    window_->destroyTopLevel();
    EXPECT_EQ(window_->window(), nullptr);
    EXPECT_EQ(window_->controller(), nullptr);
    EXPECT_TRUE(appRoot.isNull());
}

TEST(HostWindowFailure, MissingApplicationGivesNoWindow) {
    EngineProject project = testProject();
    project.appLibraryPath = "/nonexistent/app.so";
    EngineWindow window(project);
    EXPECT_FALSE(window.createTopLevel("Velmora", QPoint(10, 10), QSize(430, 880)));
    EXPECT_EQ(window.window(), nullptr);
    EXPECT_EQ(window.engine(), nullptr);
}

// Takes an encoded value and not an int, so that a case can put a wrong type under the right key.
EncodableValue countMap(EncodableValue count) {
    EncodableMap map;
    map.set(EncodableValue(std::string("count")), std::move(count));
    return EncodableValue(std::move(map));
}

// A wrong shape is no error to the sender: each case is answered with Success and no value, and
// only the stored count tells them apart. Text "3", the double 2.0 and a bare 4 outside a map all
// give 0, since nothing is converted.
TEST_F(HostWindow, BadgeChannelReadsOnlyAnInt32CountInAMap) {
    struct Case {
        const char* name;
        EncodableValue arguments;
        int32_t count;
    };
    // Holds a valid int32 under another key, so the key alone can be the reason for the 0.
    EncodableMap otherKey;
    otherKey.set(EncodableValue(std::string("total")), EncodableValue(int32_t{3}));
    const Case cases[] = {
        {"zero", countMap(EncodableValue(int32_t{0})), 0},
        {"one", countMap(EncodableValue(int32_t{1})), 1},
        {"nine", countMap(EncodableValue(int32_t{9})), 9},
        {"ten", countMap(EncodableValue(int32_t{10})), 10},
        {"needs 64 bits", countMap(EncodableValue(int64_t{1} << 40)), 0},
        {"text", countMap(EncodableValue(std::string("3"))), 0},
        {"double", countMap(EncodableValue(2.0)), 0},
        {"no map", EncodableValue(int32_t{4}), 0},
        {"no argument", EncodableValue(), 0},
        {"other key", EncodableValue(otherKey), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a non-zero count so that "0" is visibly written.
        ASSERT_EQ(call("set", countMap(EncodableValue(int32_t{77}))).kind, vl::codec::MethodResult::Kind::Success);
        const auto result = call("set", c.arguments);
        EXPECT_EQ(result.kind, vl::codec::MethodResult::Kind::Success);
        EXPECT_TRUE(result.value.isNull()) << "success carries no value";
        EXPECT_EQ(window_->badgeCount(), c.count);
    }
}

TEST_F(HostWindow, OtherMethodsAreNotImplementedAndKeepTheCount) {
    ASSERT_EQ(call("set", countMap(EncodableValue(int32_t{4}))).kind, vl::codec::MethodResult::Kind::Success);
    // The count was set to 4 first, so a handler that reset it on an unknown method would show up
    // as 0.
    EXPECT_EQ(call("clear", EncodableValue()).kind, vl::codec::MethodResult::Kind::NotImplemented);
    EXPECT_EQ(window_->badgeCount(), 4);
}

// QImage's comparison takes the pixel format into account, so both sides are brought to the same
// format first. Otherwise equal pictures could compare as different.
bool sameImage(const QIcon& icon, int size, const QImage& expected) {
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           expected.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST_F(HostWindow, CountIsDrawnOverTheWindowIconAndRemovedAtZero) {
    ASSERT_EQ(call("set", countMap(EncodableValue(int32_t{3}))).kind, vl::codec::MethodResult::Kind::Success);
    const QImage badged = window_->window()->windowIcon().pixmap(32, 32).toImage();
    // In a 32-pixel icon this is x 22, y 29, counted back from the last index 31. Setting the
    // alpha byte leaves red, green and blue as the parts that are compared.
    EXPECT_EQ(badged.pixel(31 - 9, 31 - 2) | 0xFF000000, vl::host::kBadgeColor) << "disc in the bottom-right corner";
    EXPECT_FALSE(sameImage(window_->window()->windowIcon(), 32, vl::host::drawAppIcon(32)));

    ASSERT_EQ(call("set", countMap(EncodableValue(int32_t{0}))).kind, vl::codec::MethodResult::Kind::Success);
    EXPECT_TRUE(sameImage(window_->window()->windowIcon(), 32, vl::host::drawAppIcon(32)));
}

// The string-based D-Bus connection below finds the slot through Qt's meta-object, hence Q_OBJECT
// here and the moc include at the end of the file.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<QString, QVariantMap>> updates;
public slots:
    void onUpdate(const QString& app, const QVariantMap& properties) { updates.emplace_back(app, properties); }
};

TEST_F(HostWindow, CountIsPublishedOnTheLauncherEntry) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A machine without a session bus cannot deliver the signal, so the test is skipped there and
    // not failed.
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    LauncherListener listener;
    // Only this process's own signals: other tests may broadcast on the same bus at the same time.
    ASSERT_TRUE(bus.connect(bus.baseService(), QString(), vl::host::kLauncherEntryInterface, "Update", &listener,
                            SLOT(onUpdate(QString, QVariantMap))));
    ASSERT_EQ(call("set", countMap(EncodableValue(int32_t{12}))).kind, vl::codec::MethodResult::Kind::Success);
    ASSERT_EQ(call("set", countMap(EncodableValue(int32_t{0}))).kind, vl::codec::MethodResult::Kind::Success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listener.updates.size() >= 2; }, 5000));
    // Counting from the end allows for earlier updates. With three received, index 1 is the one
    // for 12 and index 2 the one for 0.
    const auto& shown = listener.updates[listener.updates.size() - 2];
    EXPECT_EQ(shown.first, "application://velmora_mobile.desktop");
    EXPECT_EQ(shown.second.value("count").toLongLong(), 12);
    EXPECT_TRUE(shown.second.value("count-visible").toBool());
    const auto& cleared = listener.updates.back();
    EXPECT_EQ(cleared.second.value("count").toLongLong(), 0);
    EXPECT_FALSE(cleared.second.value("count-visible").toBool());
}

} // namespace

#include "engine_window_test.moc"
