// The page tab end to end: the dev services' page tree, a star, a page opened from the tree and the visit
// remembered on the service.
#include "app/screens/page/native_page_screen.h"
#include "app/screens/page/page_screen.h"
#include "app/screens/page/page_tree.h"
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
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace vl {
namespace {

// The dev services as a child process on ports the system picks; ended by its own process id (as in the
// sign-in flow).
class DevServices {
public:
    bool start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"VL_DEV_API_PORT", "VL_DEV_MESSENGER_PORT", "VL_DEV_WEB_PORT", "VL_DEV_TOOL_PORT"})
            env.insert(QString::fromLatin1(name), QStringLiteral("0"));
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

class PageFlowTest : public ::testing::Test {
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
    QTemporaryDir dir_;
    DevServices services_;
    std::optional<ScopedBaseUrlsForTesting> urls_;
    std::optional<host::EngineWindow> window_;
};

TEST_F(PageFlowTest, MemberBrowsesTheTreeStarsAPageAndOpensAnother) {
    signInThroughTheForm(QStringLiteral("member@velmora.test"), QStringLiteral("velmora-demo-1"));
    app()->router().go(QStringLiteral("/page"));
    ASSERT_TRUE(reaches(QStringLiteral("/page")));
    PageTree* tree = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tree = find<PageTree>("pageTree")) != nullptr; }, 20000));
    auto itemOf = [&](const char* id) -> PageTreeItem* {
        for (auto* item : tree->findChildren<PageTreeItem*>())
            if (item->page().id == QLatin1String(id))
                return item;
        return nullptr;
    };
    // Inactive and hidden pages, and the child of an inactive one, are nowhere.
    for (const char* gone : {"p-old", "p-old-child", "p-drafts"})
        EXPECT_EQ(itemOf(gone), nullptr) << gone;
    PageTreeItem* ops = itemOf("p-ops");
    ASSERT_TRUE(ops);
    EXPECT_FALSE(ops->isExpanded());
    QTest::mouseClick(ops->chevron(), Qt::LeftButton);
    ASSERT_EQ(ops->childItems().size(), 2);
    EXPECT_EQ(ops->childItems()[0]->page().id, QStringLiteral("p-ops-suppliers")); // by order
    EXPECT_EQ(ops->childItems()[0]->iconName(), QStringLiteral("truck"));

    PageTreeItem* dashboard = itemOf("p-dashboard");
    ASSERT_TRUE(dashboard && dashboard->star());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dashboard->star()->isEnabled(); }, 20000));
    QTest::mouseClick(dashboard->star(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return loadPreferences().value(QStringLiteral("favoritePages")) ==
                   QStringLiteral(R"(["p-sales","p-dashboard"])");
        },
        20000));

    QTest::mouseClick(dashboard->row(), Qt::LeftButton, {}, QPoint(60, dashboard->row()->height() / 2));
    ASSERT_TRUE(reaches(QStringLiteral("/page/p-dashboard")));
    NativePageScreen* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (page = find<NativePageScreen>("nativePageScreen")) && page->reloadCount() == 1; }, 20000));
    EXPECT_EQ(page->title(), QStringLiteral("Team dashboard"));
    EXPECT_EQ(page->views().size(), 9); // the sidebar and the header icon button are not shown
    if (const QString out = qEnvironmentVariable("VL_TEST_OUTPUT"); !out.isEmpty()) {
        QDir().mkpath(QDir(out).filePath(QStringLiteral("screens")));
        QTest::qWait(600); // the page's slide in
        window_->window()->grab().save(QDir(out).filePath(QStringLiteral("screens/e2e_page_dashboard.png")));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QString recent = loadPreferences().value(QStringLiteral("recentPages"));
            return recent.startsWith(QStringLiteral(R"([{"pageId":"p-dashboard","viewedAt":")"));
        },
        20000));
}

} // namespace
} // namespace vl
