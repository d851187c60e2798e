// A member's first run end to end: the real engine and application against the dev services on loopback.
#include "app/config/app_config.h"
#include "app/router/app_router.h"
#include "app/state/auth_controller.h"
#include "app/state/user_preference_controller.h"
#include "app/storage/token_storage.h"
#include "app/velmora_app.h"
#include "host/linux/engine_project.h"
#include "host/linux/engine_window.h"
#include "kit/prefs/prefs_store.h"
#include "kit/router/router.h"
#include "kit/state/provider_container.h"
#include "tests/support/await.h"
#include "velmora/plugins/secure_storage.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vl {
namespace {

constexpr int kAccessTokenTtlSeconds = 2;

// The dev services as a child process on ports the system picks; ended by its own process id.
class DevServices {
public:
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"VL_DEV_API_PORT", "VL_DEV_MESSENGER_PORT", "VL_DEV_WEB_PORT", "VL_DEV_TOOL_PORT"})
            env.insert(QString::fromLatin1(name), QStringLiteral("0"));
        env.insert(QStringLiteral("VL_DEV_ACCESS_TOKEN_TTL"), QString::number(kAccessTokenTtlSeconds));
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

class SigninFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(services_.start()) << "the dev services did not start";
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
    QString railInitial() const {
        auto* avatar = find<QAbstractButton>("railAvatar");
        return avatar ? avatar->property("initial").toString() : QString();
    }

    QTemporaryDir dir_;
    DevServices services_;
    std::optional<ScopedBaseUrlsForTesting> urls_;
    std::optional<host::EngineWindow> window_;
};

TEST_F(SigninFlowTest, MemberSignsInRefreshesSignsOutAndTheNextMemberSeesOnlyTheirOwnData) {
    const QString password = QStringLiteral("velmora-demo-1"); // the dev services' default demo password

    signInThroughTheForm(QStringLiteral("owner@velmora.test"), password);
    ASSERT_NE(find("mainShell"), nullptr);
    EXPECT_EQ(railInitial(), QStringLiteral("H")); // Hana Kim

    auto& preferences = container().notifier(userPreferenceControllerProvider);
    loadPreferences();
    test::await(preferences.setKey(QStringLiteral("e2e_marker"), QStringLiteral("owner-only")));
    const std::optional<QString> tokenBefore = TokenStorage::instance().accessToken();
    ASSERT_TRUE(tokenBefore.has_value());

    // Past the access token's lifetime the next request is refused once, refreshed through the
    // keyring-held cookie and repeated with a new token.
    QTest::qWait((kAccessTokenTtlSeconds + 1) * 1000);
    EXPECT_EQ(loadPreferences().value(QStringLiteral("e2e_marker")), QStringLiteral("owner-only"));
    EXPECT_NE(TokenStorage::instance().accessToken(), tokenBefore) << "no refresh happened";
    EXPECT_TRUE(location().startsWith(QStringLiteral("/home"))) << "the refresh must not end the session";

    test::await(container().notifier(authControllerProvider).logout());
    ASSERT_TRUE(reaches(QStringLiteral("/auth/signin")));
    EXPECT_FALSE(TokenStorage::instance().accessToken().has_value());

    signInThroughTheForm(QStringLiteral("member@velmora.test"), password);
    EXPECT_EQ(railInitial(), QStringLiteral("M")); // Minjun Lee
    EXPECT_FALSE(loadPreferences().contains(QStringLiteral("e2e_marker"))) << "the first member's data leaked";
}

} // namespace
} // namespace vl
