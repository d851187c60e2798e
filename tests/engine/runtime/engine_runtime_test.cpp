/*
 * Drives the engine's C interface from creation to teardown, with small application libraries in
 * place of a real one. An engine is created first, then given a single controller, which takes
 * over its ownership; the application's entry runs later from the event loop, so tests must pump
 * events before looking for the root widget. Until a controller exists the caller destroys the
 * engine, afterwards destroying the controller ends both. The tests also cover plug-in services
 * and the one-shot frame callback.
 */
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_support.h"
#include "velmora/engine.h"

namespace {

// The native window handle is a QWidget here, which lets the tests resize, reparent and search the
// view with plain Qt calls.
QWidget* viewWidget(VlViewControllerRef controller) {
    return static_cast<QWidget*>(VlViewGetNativeWindow(VlViewControllerGetView(controller)));
}

// Returns null until the entry has run, since the test application creates the widget of this name
// there. The tests use that as their sign that the entry is done.
QWidget* testRoot(VlViewControllerRef controller) {
    return viewWidget(controller)->findChild<QWidget*>(QStringLiteral("test_root"));
}

TEST(EngineCreate, RefusesProjectsItCannotRun) {
    EXPECT_EQ(VlEngineCreate(nullptr), nullptr);
    EXPECT_EQ(vl::test::createEngine("/nonexistent/app.so"), nullptr);
    EXPECT_EQ(vl::test::createEngine(""), nullptr);
    EXPECT_EQ(vl::test::createEngine(VL_TEST_APP_NOENTRY), nullptr);

    // The library path is valid here, so the size is what gets the project refused: four bytes
    // cannot cover the fields the engine has to read.
    VlEngineProjectDesc tooSmall{};
    tooSmall.struct_size = 4;
    tooSmall.app_library_path = VL_TEST_APP;
    EXPECT_EQ(VlEngineCreate(&tooSmall), nullptr);
}

TEST(EngineCreate, EngineWithoutControllerIsDestroyedByItsOwner) {
    VlEngineRef engine = vl::test::createEngine(VL_TEST_APP);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(VlEngineDestroy(engine));
}

TEST(EngineController, RunsEntryOnNextTurnWithArgumentsAndEarlyPlugins) {
    VlEngineRef engine = vl::test::createEngine(VL_TEST_APP, {"a", "b c", "\xC3\xBC"}, "/data/assets");
    ASSERT_NE(engine, nullptr);
    VlViewControllerRef controller = VlViewControllerCreate(300, 200, engine);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(VlViewControllerGetEngine(controller), engine);
    // Refusal must leave the engine intact, because the rest of the test goes on using it through
    // the controller.
    EXPECT_FALSE(VlEngineDestroy(engine)) << "a controller's engine is not the caller's to destroy";
    EXPECT_EQ(VlViewControllerCreate(10, 10, engine), nullptr) << "an engine has one controller";

    // A plug-in registered right after the controller is in place when the entry runs.
    static int service = 42;
    VlPluginRegistrarPublishService(VlEngineGetRegistrarForPlugin(engine, "TestPlugin"), "test.service", &service,
                                    nullptr);
    EXPECT_EQ(testRoot(controller), nullptr) << "the entry must not run inside VlViewControllerCreate";

    // qWaitFor runs the event loop while it polls, which gives the queued entry its turn. The
    // limit is five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testRoot(controller) != nullptr; }, 5000));
    QWidget* root = testRoot(controller);
    // The bytes C3 BC are one character in UTF-8, so this also checks that arguments are passed on
    // as UTF-8 and that "b c" is not split at the space.
    EXPECT_EQ(root->property("vl_arguments").toStringList(), QStringList({"a", "b c", QString::fromUtf8("\xC3\xBC")}));
    EXPECT_TRUE(root->property("vl_service_seen").toBool());
    EXPECT_EQ(root->property("vl_assets").toString(), "/data/assets");
    EXPECT_TRUE(root->property("vl_engine_matches").toBool());
    EXPECT_EQ(viewWidget(controller)->size(), QSize(300, 200));

    // QPointer turns null when its widget is deleted, so the check after the destroy call never
    // touches a dangling pointer.
    QPointer<QWidget> watched(root);
    VlViewControllerDestroy(controller);
    EXPECT_TRUE(watched.isNull()) << "the root widget goes with its controller";
}

TEST(EngineController, ViewOutlivedByHostParentIsNotDeletedTwice) {
    VlEngineRef engine = vl::test::createEngine(VL_TEST_APP);
    ASSERT_NE(engine, nullptr);
    VlViewControllerRef controller = VlViewControllerCreate(100, 100, engine);
    auto* host = new QWidget();
    // Under Qt's parent rule the host now deletes the view. The controller has to notice that, or
    // its own destruction would delete the view a second time.
    viewWidget(controller)->setParent(host);
    ASSERT_TRUE(QTest::qWaitFor([&] { return testRoot(controller) != nullptr; }, 5000));
    delete host; // takes the view with it, as a host window that closes first would
    VlViewControllerDestroy(controller);
}

struct ServiceLog {
    std::vector<std::string> destroyed;
};
// The destroy callbacks ignore their argument and report through this pointer instead. It must be
// set before the engine ends and points to a local of the running test.
ServiceLog* gLog = nullptr;
void destroyFirst(void*) { gLog->destroyed.push_back("first"); }
void destroySecond(void*) { gLog->destroyed.push_back("second"); }

TEST(EngineRegistrar, OneRegistrarPerPluginAndServicesEndInReverseOrder) {
    ServiceLog log;
    gLog = &log;
    VlEngineRef engine = vl::test::createEngine(VL_TEST_APP);
    ASSERT_NE(engine, nullptr);
    VlPluginRegistrarRef a = VlEngineGetRegistrarForPlugin(engine, "A");
    VlPluginRegistrarRef b = VlEngineGetRegistrarForPlugin(engine, "B");
    EXPECT_EQ(a, VlEngineGetRegistrarForPlugin(engine, "A"));
    EXPECT_NE(a, b);
    EXPECT_EQ(VlPluginRegistrarGetMessenger(a), VlEngineGetMessenger(engine));
    EXPECT_EQ(VlPluginRegistrarGetView(a), nullptr) << "no view before a controller";

    int first = 1;
    int second = 2;
    // Published as first, then second, through two different registrars. The expected order
    // second, first therefore shows that the reversal spans the whole engine and not each plug-in
    // separately.
    VlPluginRegistrarPublishService(a, "first", &first, &destroyFirst);
    VlPluginRegistrarPublishService(b, "second", &second, &destroySecond);
    EXPECT_EQ(VlEngineLookupService(engine, "first"), &first);
    EXPECT_EQ(VlEngineLookupService(engine, "second"), &second);
    EXPECT_EQ(VlEngineLookupService(engine, "third"), nullptr);
    EXPECT_EQ(VlEngineLookupService(engine, nullptr), nullptr);

    VlViewControllerRef controller = VlViewControllerCreate(50, 50, engine);
    EXPECT_EQ(VlPluginRegistrarGetView(a), VlViewControllerGetView(controller));
    EXPECT_TRUE(log.destroyed.empty());
    // Destroying the controller also ends the engine and its services, so there is no
    // VlEngineDestroy call here.
    VlViewControllerDestroy(controller);
    EXPECT_EQ(log.destroyed, (std::vector<std::string>{"second", "first"}));
    gLog = nullptr;
}

void countFrame(void* userData) { ++*static_cast<int*>(userData); }

// The parameter tells whether the host window is shown.
class NextFrame : public ::testing::TestWithParam<bool> {};

// Hidden views draw off screen (a host shows its window only after the first frame); shown views paint.
TEST_P(NextFrame, CallbackRunsOnceAfterForcedRedraw) {
    const bool shown = GetParam();
    VlEngineRef engine = vl::test::createEngine(VL_TEST_APP);
    ASSERT_NE(engine, nullptr);
    VlViewControllerRef controller = VlViewControllerCreate(120, 80, engine);
    QWidget window;
    auto* view = viewWidget(controller);
    // The view is a child of a window on the stack, so the controller is destroyed at the end of
    // the test while that window still exists.
    view->setParent(&window);
    if (shown) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    int frames = 0;
    // The callback is set before the redraw is requested, so the frame that follows cannot be
    // missed.
    VlEngineSetNextFrameCallback(engine, &countFrame, &frames);
    VlViewControllerForceRedraw(controller);
    EXPECT_EQ(frames, 0) << "never from inside the request";
    ASSERT_TRUE(QTest::qWaitFor([&] { return frames == 1; }, 5000));
    EXPECT_NE(testRoot(controller), nullptr) << "the first frame comes after the entry set its root";

    VlViewControllerForceRedraw(controller);
    // A fixed number of event loop turns, because there is no condition to wait for when the point
    // is that nothing more happens.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(); // more frames; the callback was for one
    EXPECT_EQ(frames, 1);

    VlViewControllerDestroy(controller);
}

// The generator names the cases Hidden and Shown in the test output instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Engine, NextFrame, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Shown" : "Hidden"; });

} // namespace
