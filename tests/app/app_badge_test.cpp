// The badge from the application's side, through the real engine messenger to the host's handler.
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/app_badge.h"
#include "host/linux/engine_window.h"

namespace {

using vl::codec::EncodableMap;
using vl::codec::EncodableValue;

// A Qt message handler is a plain function pointer and cannot capture the fixture, so the log has
// to be a global. SetUp empties it for each test.
std::vector<std::string> gLog;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text) { gLog.push_back(text.toStdString()); }

// Runs the real host window with its engine, and hands tests the messenger that AppBadge sends on.
// calls_ shows what left the application and window_->badgeCount() what the host made of it, while
// gLog holds the messages logged on the way.
class AppBadgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        vl::host::EngineProject project;
        project.appLibraryPath = VL_TEST_APP;
        window_.emplace(project);
        ASSERT_TRUE(window_->createTopLevel("Velmora", QPoint(10, 10), QSize(430, 880)));
        messenger_ = VlEngineGetMessenger(window_->engine());
        gLog.clear();
        // Installed once the window exists, so messages from starting the engine do not end up in
        // gLog and upset the checks that it is empty.
        previous_ = qInstallMessageHandler(&captureLog);
    }
    void TearDown() override {
        // If SetUp stopped early, previous_ is still null, and passing null puts Qt's default
        // handler back.
        qInstallMessageHandler(previous_);
        spy_.reset();
    }

    // Sits in front of the host's own handler to see every call that reaches it.
    void spyOnHost(std::function<bool(std::unique_ptr<vl::engine::MethodResult>&)> answerFirst = {}) {
        spy_ = std::make_unique<vl::engine::MethodChannel>(messenger_, vl::AppBadge::kChannel);
        spy_->setMethodCallHandler(
            [this, answerFirst](const vl::codec::MethodCall& call, std::unique_ptr<vl::engine::MethodResult> result) {
                // Recorded before it is answered, so calls that end in an error are kept too. When
                // answerFirst returns true it has dealt with the result and the host is left out;
                // otherwise the host handles the call and its badge count changes.
                calls_.push_back(call);
                if (answerFirst && answerFirst(result))
                    return;
                window_->handleBadgeCall(call, std::move(result));
            });
    }

    // Decodes each recorded call with the host's own parser and checks its shape on the way:
    // method "set" and a map with a single entry.
    std::vector<int> sentCounts() const {
        std::vector<int> counts;
        for (const auto& call : calls_) {
            EXPECT_EQ(call.method, "set");
            counts.push_back(vl::host::EngineWindow::badgeCountFrom(call.arguments));
            const auto* map = std::get_if<EncodableMap>(&call.arguments.variant());
            EXPECT_TRUE(map && map->size() == 1) << "exactly {\"count\": n}";
        }
        return counts;
    }

    std::optional<vl::host::EngineWindow> window_;
    VlMessengerRef messenger_ = nullptr;
    std::unique_ptr<vl::engine::MethodChannel> spy_;
    std::vector<vl::codec::MethodCall> calls_;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(AppBadgeTest, SendsTheTotalOnceAndOnlyWhenItChanges) {
    spyOnHost();
    vl::AppBadge badge(messenger_);
    const int notifications = 3;
    const int chat = 4;
    // 3 + 4 is sent as one total of 7, so the set(7) that follows repeats the last count and sends
    // nothing.
    QCoro::waitFor(badge.set(notifications + chat));
    QCoro::waitFor(badge.set(7));
    EXPECT_EQ(sentCounts(), std::vector<int>{7});
    EXPECT_EQ(window_->badgeCount(), 7);

    QCoro::waitFor(badge.set(12));
    QCoro::waitFor(badge.set(12));
    EXPECT_EQ(sentCounts(), (std::vector<int>{7, 12}));
    EXPECT_EQ(window_->badgeCount(), 12);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(AppBadgeTest, FirstCallSendsEvenZero) {
    spyOnHost();
    // A new badge has no last count yet, so even 0 differs from it and goes out.
    vl::AppBadge badge(messenger_);
    QCoro::waitFor(badge.set(0));
    EXPECT_EQ(sentCounts(), std::vector<int>{0});
}

TEST_F(AppBadgeTest, NegativeGoesOutAsZeroAndTheNextZeroIsSentAgain) {
    spyOnHost();
    vl::AppBadge badge(messenger_);
    QCoro::waitFor(badge.set(5));
    QCoro::waitFor(badge.set(-1));
    EXPECT_EQ(window_->badgeCount(), 0);
    // The last count is the -1 that was asked for, so a 0 differs from it and is sent once more.
    QCoro::waitFor(badge.set(0));
    QCoro::waitFor(badge.set(0));
    QCoro::waitFor(badge.set(-1));
    QCoro::waitFor(badge.set(-1));
    // Step by step: 5 is sent, -1 goes out as 0, 0 differs from -1 and is sent, the second 0 is
    // skipped, -1 differs from 0 and goes out as 0, and the last -1 is skipped.
    EXPECT_EQ(sentCounts(), (std::vector<int>{5, 0, 0, 0}));
}

TEST_F(AppBadgeTest, MissingHandlerIsIgnoredSilently) {
    window_->destroyTopLevel(); // no host at all: a bare engine with nobody on the channel
    VlEngineProjectDesc desc{};
    desc.struct_size = sizeof(desc);
    desc.app_library_path = VL_TEST_APP;
    VlEngineRef engine = VlEngineCreate(&desc);
    ASSERT_NE(engine, nullptr);
    {
        // The inner scope ends the badge before VlEngineDestroy, because it works through that
        // engine's messenger.
        vl::AppBadge badge(VlEngineGetMessenger(engine));
        QCoro::waitFor(badge.set(3));
    }
    VlEngineDestroy(engine);
    EXPECT_TRUE(gLog.empty());
}

TEST_F(AppBadgeTest, NotImplementedIsIgnoredAndPlatformErrorIsLogged) {
    int call = 0;
    spyOnHost([&call](std::unique_ptr<vl::engine::MethodResult>& result) {
        ++call;
        if (call == 1)
            result->notImplemented();
        if (call == 2)
            result->error("badge_unavailable", "no taskbar");
        // Claims the call even when nothing was answered, so the host never touches a result that
        // has already been used.
        return true;
    });
    vl::AppBadge badge(messenger_);
    QCoro::waitFor(badge.set(1));
    EXPECT_TRUE(gLog.empty());
    QCoro::waitFor(badge.set(2));
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0], "[app_badge] badge_unavailable: no taskbar");
    // A count that failed is not sent again until it changes.
    QCoro::waitFor(badge.set(2));
    // The third set stops inside AppBadge because its last count is already 2, although the host
    // never took that count.
    EXPECT_EQ(call, 2);
}

} // namespace
