#pragma once
// The whole client against the dev services: the services as a child process, the real engine window
// loading the real data/app.so, and what the flows do as a member would.
#include "app/config/app_config.h"
#include "app/shell/app_router.h"
#include "app/state/user_preference_controller.h"
#include "app/shell/velmora_app.h"
#include "host/linux/engine_project.h"
#include "host/linux/engine_window.h"
#include "kit/prefs/prefs_store.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
#include "tests/support/client_process_state.h"
#include "tests/support/dev_services.h"
#include "velmora/plugins/secure_storage.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace vl::e2e {

class AppFlowTest : public ::testing::Test {
protected:
    // For waits on what a flow awaits: a limit that only stops a hang, under the tests' own limit under ctest.
    static constexpr int kHangMs = 90000;

    // A short token lifetime makes the client really refresh; 0 keeps the services' own.
    virtual int accessTokenTtlSeconds() const { return 0; }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The app starts afresh in this window: nothing of an earlier test's start may carry over.
        test::forgetClientProcessState();
        const int ttl = accessTokenTtlSeconds();
        const bool started =
            ttl > 0 ? services_.start({{"VL_DEV_ACCESS_TOKEN_TTL", QString::number(ttl)}}) : services_.start();
        ASSERT_TRUE(started) << "the dev services did not start";
        kit::prefs::PrefsStore::setSharedPath(dir_.filePath(QStringLiteral("prefs.json")));
        // A data folder of its own: one folder runs one copy of the client, and tests run side by side.
        dataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toUtf8());
        urls_.emplace(BaseUrls{services_.origin("api"), services_.origin("web"), services_.origin("messenger"),
                               services_.origin("tool")});
        window_.emplace(host::EngineProject::fromDataFolder(VL_E2E_DATA_DIR, {}),
                        [this](VlEngineRef engine) { registerPlugins(engine); });
        // Wide, so the side rail with the member's avatar is shown.
        ASSERT_TRUE(window_->createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(1000, 880)));
        window_->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app() != nullptr; }, 20000)) << "no root application";
    }
    void TearDown() override {
        window_.reset();
        test::forgetClientProcessState();
        urls_.reset();
        services_.stop();
        if (dataHome_.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome_);
    }

    // The native plug-ins the window gets; the keyring's always.
    virtual void registerPlugins(VlEngineRef engine) {
        VlSecureStoragePluginRegister(VlEngineGetRegistrarForPlugin(engine, "SecureStoragePlugin"));
    }

    VelmoraApp* app() const {
        return window_ && window_->window() ? window_->window()->findChild<VelmoraApp*>() : nullptr;
    }
    kit::ProviderContainer& container() const { return app()->container(); }
    QString location() const { return app()->router().currentLocation(); }
    bool reaches(const QString& path, int ms = 20000) const {
        return QTest::qWaitFor([&] { return location().startsWith(path); }, ms);
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        return window_->window()->findChild<T*>(QString::fromLatin1(name));
    }

    // Types into the sign-in form and presses the button, as a member would.
    void signInThroughTheForm(const QString& email, const QString& password) {
        ASSERT_TRUE(reaches(QStringLiteral("/auth/signin"))) << location().toStdString();
        QWidget* emailField = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (emailField = find("signin-email")) && emailField->isVisible(); }));
        auto* emailInput = emailField->findChild<QLineEdit*>();
        auto* passwordInput = find("signin-password")->findChild<QLineEdit*>();
        ASSERT_TRUE(emailInput && passwordInput);
        // A listening screen reader gets each key first (the bridge hands the keys on once it has answered), so
        // the text is there a moment after typing.
        for (auto [input, text] : {std::pair{emailInput, email}, std::pair{passwordInput, password}}) {
            input->clear();
            QTest::keyClicks(input, text);
            ASSERT_TRUE(QTest::qWaitFor([&] { return input->text() == text; }, 10000));
        }
        clickWhenShown("signin-submit");
        ASSERT_TRUE(reaches(QStringLiteral("/home"))) << "stuck at " << location().toStdString();
    }

    void clickWhenShown(const char* name) {
        QAbstractButton* button = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (button = find<QAbstractButton>(name)) && button->isVisible(); }, 20000))
            << name << " not shown at " << location().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The member's server-stored preferences, loaded afresh.
    UserPreferences loadPreferences() {
        container().invalidate(userPreferenceControllerProvider);
        std::optional<kit::AsyncValue<UserPreferences>> value;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                value = container().read(userPreferenceControllerProvider);
                return !value->isLoading();
            },
            20000));
        if (!value || !value->valueOrNull()) {
            ADD_FAILURE() << "preferences not loaded: " << (value ? value->errorText().toStdString() : "");
            return {};
        }
        return *value->valueOrNull();
    }

    QTemporaryDir dir_;
    QByteArray dataHome_;
    test::DevServices services_;
    std::optional<ScopedBaseUrlsForTesting> urls_;
    std::optional<host::EngineWindow> window_;
};

} // namespace vl::e2e
