#pragma once
// The whole client against the dev services: the services as a child process, the real engine window
// loading the real data/app.so, and what the flows do as a member would.
#include "app/config/app_config.h"
#include "app/router/app_router.h"
#include "app/state/user_preference_controller.h"
#include "app/velmora_app.h"
#include "host/linux/engine_project.h"
#include "host/linux/engine_window.h"
#include "kit/prefs/prefs_store.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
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

namespace vl::e2e {

// The dev services as a child process on ports the system picks; ended by its own process id.
class DevServices {
public:
    // `accessTokenTtlSeconds`: 0 keeps the services' own lifetime.
    bool start(int accessTokenTtlSeconds = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"VL_DEV_API_PORT", "VL_DEV_MESSENGER_PORT", "VL_DEV_WEB_PORT", "VL_DEV_TOOL_PORT"})
            env.insert(QString::fromLatin1(name), QStringLiteral("0"));
        if (accessTokenTtlSeconds > 0)
            env.insert(QStringLiteral("VL_DEV_ACCESS_TOKEN_TTL"), QString::number(accessTokenTtlSeconds));
        env.insert(QStringLiteral("VL_DEV_QUIET"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VL_E2E_NODE), {QStringLiteral(VL_E2E_DEVSERVER)});
        if (!process_.waitForStarted(10000))
            return false;
        const QByteArray marker = "[devserver] ready ";
        QByteArray seen;
        while (process_.state() == QProcess::Running && process_.waitForReadyRead(20000)) {
            seen += process_.readAll();
            const qsizetype at = seen.indexOf(marker);
            const qsizetype end = at < 0 ? -1 : seen.indexOf('\n', at);
            if (end < 0)
                continue;
            const QJsonObject ports =
                QJsonDocument::fromJson(seen.mid(at + marker.size(), end - at - marker.size())).object();
            urls_ =
                BaseUrls{origin(ports, "api"), origin(ports, "web"), origin(ports, "messenger"), origin(ports, "tool")};
            return true;
        }
        return false;
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    ~DevServices() { stop(); }
    const BaseUrls& urls() const { return urls_; }

private:
    static QString origin(const QJsonObject& ports, const char* name) {
        return QStringLiteral("http://127.0.0.1:%1").arg(ports.value(QString::fromLatin1(name)).toInt());
    }
    QProcess process_;
    BaseUrls urls_;
};

class AppFlowTest : public ::testing::Test {
protected:
    // A short token lifetime makes the client really refresh; 0 keeps the services' own.
    virtual int accessTokenTtlSeconds() const { return 0; }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(services_.start(accessTokenTtlSeconds())) << "the dev services did not start";
        kit::prefs::PrefsStore::setSharedPath(dir_.filePath(QStringLiteral("prefs.json")));
        urls_.emplace(services_.urls());
        window_.emplace(host::EngineProject::fromDataFolder(VL_E2E_DATA_DIR, {}), [](VlEngineRef engine) {
            VlSecureStoragePluginRegister(VlEngineGetRegistrarForPlugin(engine, "SecureStoragePlugin"));
        });
        // Wide, so the side rail with the member's avatar is shown.
        ASSERT_TRUE(window_->createTopLevel(QStringLiteral("Velmora"), QPoint(10, 10), QSize(1000, 880)));
        window_->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return app() != nullptr; }, 20000)) << "no root application";
    }
    void TearDown() override {
        window_.reset();
        urls_.reset();
        services_.stop();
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
        emailInput->clear();
        QTest::keyClicks(emailInput, email);
        passwordInput->clear();
        QTest::keyClicks(passwordInput, password);
        auto* submit = find<QAbstractButton>("signin-submit");
        ASSERT_NE(submit, nullptr);
        QTest::mouseClick(submit, Qt::LeftButton);
        ASSERT_TRUE(reaches(QStringLiteral("/home"))) << "stuck at " << location().toStdString();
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
    DevServices services_;
    std::optional<ScopedBaseUrlsForTesting> urls_;
    std::optional<host::EngineWindow> window_;
};

} // namespace vl::e2e
