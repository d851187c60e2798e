/*
 * Replaces the process-wide session API, launch-at-startup service and preferences path with ones
 * owned by the test, and undoes that when the test ends. A test sets the fakes' fields to choose
 * answers or failures, drives a pane built on the container, then reads the counters. Dialogs are
 * found through the global overlay stack, so the helpers for them need no pointer to the screen.
 */
#pragma once
// A settings screen test: the screen fixture, a preferences store of its own, a stand-in session API
// and a recorded sign-out.

#include "app/api/session_api.h"
#include "app/services/launch_at_startup.h"
#include "kit/prefs/prefs_store.h"
#include "kit/state/provider_container.h"
#include "kit/ui/modal_overlay.h"
#include "tests/app/shell/screen_fixture.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace vl::test {

class FakeSessionApi : public SessionApi {
public:
    // What listSessions returns. revokeSession leaves it unchanged, so a test that expects a
    // shorter list afterwards must edit it.
    QList<DeviceSessionDto> sessions;
    bool failList = false;
    bool failRevoke = false;
    bool failLogoutAll = false;
    int listCalls = 0;
    QStringList revoked;
    int logoutAllCalls = 0;

    QCoro::Task<QList<DeviceSessionDto>> listSessions() override {
        // Counted before the failure check, as in the other two calls, so failed attempts show up
        // too.
        ++listCalls;
        if (failList)
            throw std::runtime_error("connection refused");
        co_return sessions;
    }
    QCoro::Task<void> revokeSession(QString sessionId) override {
        revoked << sessionId;
        if (failRevoke)
            throw std::runtime_error("500");
        co_return;
    }
    QCoro::Task<void> logoutAll() override {
        ++logoutAllCalls;
        if (failLogoutAll)
            throw std::runtime_error("503");
        co_return;
    }
};

// Answers every question at once; flips go nowhere.
class FixedLaunchAtStartup : public LaunchAtStartup {
public:
    bool enabled = false;
    bool refuse = false; // a change that the system does not take
    QCoro::Task<bool> isSupported() override { co_return true; }
    QCoro::Task<bool> isEnabled() override { co_return enabled; }
    QCoro::Task<bool> setEnabled(bool on) override {
        if (!refuse)
            enabled = on;
        // Returns the state after the attempt, not the request: with enabled false and refuse
        // true, setEnabled(true) yields false.
        co_return enabled;
    }
};

inline DeviceSessionDto session(const char* id, const char* name, bool current, const char* platform = "web",
                                std::optional<QDateTime> lastSeen = std::nullopt) {
    DeviceSessionDto dto;
    dto.sessionId = QString::fromUtf8(id);
    // The name is set even when it is empty, which differs from a DTO whose name was absent.
    dto.deviceName = QString::fromUtf8(name);
    dto.platform = QString::fromUtf8(platform);
    dto.current = current;
    dto.lastSeenAt = lastSeen;
    return dto;
}

class SettingsTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(dir_.isValid());
        kit::prefs::PrefsStore::setSharedPath(dir_.filePath(QStringLiteral("prefs.json")));
        api = std::make_shared<FakeSessionApi>();
        setSessionApi(api);
        launch = std::make_shared<FixedLaunchAtStartup>();
        setLaunchAtStartup(launch);
        // Created last, once the fakes and the preferences path are in place for whatever it
        // builds.
        container = std::make_unique<kit::ProviderContainer>();
    }
    void TearDown() override {
        // The container goes first, so what it holds is destroyed while the fakes and the
        // preferences path are still installed.
        container.reset();
        setSessionApi(nullptr);
        setLaunchAtStartup(nullptr);
        kit::prefs::PrefsStore::setSharedPath({});
        ScreenTest::TearDown();
    }

    std::function<QCoro::Task<void>()> recordSignOut() {
        // Captures the fixture, so the returned function must not be called after the test ends.
        return [this]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
    }

    // The dialog on top, once it is there.
    static kit::ui::ModalOverlay* dialog() {
        (void)QTest::qWaitFor([] { return kit::ui::ModalOverlay::topmost() != nullptr; }, 2000);
        // Null if no dialog appeared within the two seconds, so callers check it.
        return kit::ui::ModalOverlay::topmost();
    }
    static void answer(bool yes) {
        auto* overlay = dialog();
        ASSERT_NE(overlay, nullptr);
        if (yes)
            overlay->findChild<QPushButton*>(QStringLiteral("dialogConfirmButton"))->click();
        else
            overlay->requestDismiss(); // Esc or the backdrop
        QApplication::processEvents();
    }

    QTemporaryDir dir_;
    std::shared_ptr<FakeSessionApi> api;
    std::shared_ptr<FixedLaunchAtStartup> launch;
    std::unique_ptr<kit::ProviderContainer> container;
    int signOuts = 0;
};

} // namespace vl::test
