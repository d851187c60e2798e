/*
 * Routes on the loopback server build the member's answer when a request arrives, so a test edits
 * `member`, signs in, and gets its edits back through the auth controller's state. SetUp leaves a
 * session that can be restored but has not been read yet, and an empty window. A test then calls
 * signIn and hands a new screen to show, which puts it in that window. Time moves by the fake
 * clock, which settle advances while it polls. Teardown takes things apart from the dialogs
 * inwards, because screens refer to the container.
 */
#pragma once
// The account screens against a loopback fake of the API service: the member's session restored from
// it, account endpoints answered from one editable member, the English catalogue, both themes, and a
// window to open dialogs and snack bars in.

#include "app/l10n/localization_scope.h"
#include "app/auth/auth_controller.h"
#include "tests/support/app_look.h"
#include "app/widgets/screen_assets.h"
#include "kit/json/json_writer.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "kit/ui/modal_overlay.h"
#include "kit/ui/snack_bar_host.h"
#include "tests/app/state/session_fixture.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include <memory>

namespace vl::test {

// The member as the fake service holds it; account changes edit it.
struct FakeMember {
    QString name = QStringLiteral("Hana Kim");
    QString email = QStringLiteral("hana@example.com");
    QString phone = QStringLiteral("010-1000-0001");
    // Unset is sent as JSON null and an empty string as "", so a test can tell the two apart.
    std::optional<QString> profileImage;
    bool isOwner = false;
    bool isDeputy = false;
    QStringList permissions;
    QString companyName = QStringLiteral("Velmora Demo Co.");
    std::optional<QString> ownerTitle = QStringLiteral("CEO");
    std::optional<QString> deputyTitle = QStringLiteral("Vice President");
    bool allAdmin = false;

    // Built afresh from the current fields at each call, so nothing needs resetting after an edit.
    QByteArray signinBody() const {
        QJsonObject user{{"id", 7},
                         {"name", name},
                         {"email", email},
                         {"phone", phone},
                         {"isOwner", isOwner},
                         {"isDeputy", isDeputy},
                         {"consentRequired", false},
                         {"permissions", QJsonArray::fromStringList(permissions)}};
        // A default QJsonValue is null, so the key stays in the body even when there is no
        // picture.
        user.insert(QStringLiteral("profileImage"), profileImage ? QJsonValue(*profileImage) : QJsonValue());
        QJsonObject titles;
        titles.insert(QStringLiteral("owner"), ownerTitle ? QJsonValue(*ownerTitle) : QJsonValue());
        titles.insert(QStringLiteral("deputy"), deputyTitle ? QJsonValue(*deputyTitle) : QJsonValue());
        const QJsonObject account{{"companyId", "velmora-demo"},
                                  {"companyName", companyName},
                                  {"titles", titles},
                                  {"accessPolicy", QJsonObject{{"allAdmin", allAdmin}}}};
        const QJsonObject auth{{"accessToken", "access-1"}, {"user", user}, {"account", account}};
        return QJsonDocument(QJsonObject{{"auth", auth}}).toJson(QJsonDocument::Compact);
    }
};

// A body that is not a JSON object gives an empty object, so its fields read as missing instead of
// failing here.
inline QJsonObject jsonBody(const RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

inline Answer data(const QJsonObject& object) {
    return Answer::json(200, QJsonDocument(QJsonObject{{"success", true}, {"data", object}}).toJson());
}

// The code fills both places marked %1 and is not escaped, so it must hold no quotes or
// backslashes.
inline Answer refusal(int status, const char* code) {
    return Answer::json(
        status,
        QStringLiteral(R"({"success":false,"error":"%1","message":"%1"})").arg(QString::fromLatin1(code)).toUtf8());
}

class MeTest : public SessionFixture {
protected:
    static void SetUpTestSuite() { loadAppLook(); }

    void SetUp() override {
        SessionFixture::SetUp();
        scope_ = std::make_unique<LocalizationScope>();
        scope_->setLocale(QStringLiteral("en"));
        // The look is shared by the whole process, so each test starts from light whatever the
        // last one left.
        setDark(false);
        storeRefreshCookie();
        server.route("POST", "/api/auth/refresh", Answer::json(200, R"({"auth":{"accessToken":"fresh"}})"));
        // A handler and not a ready answer: the body would otherwise be fixed here, before the
        // test has edited the member.
        server.route("POST", "/api/auth/auto-signin",
                     [this](const RecordedRequest&) { return Answer::json(200, member.signinBody()); });
        server.route("POST", "/api/auth/logout", Answer::json(200, R"({"success":true,"data":{"loggedOut":true}})"));
        window = std::make_unique<QWidget>();
        window->resize(430, 880);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        snacks = new kit::ui::SnackBarHost(window.get());
    }

    void TearDown() override {
        // Finishing an overlay has to take it off the top, or this loop would not end.
        while (auto* overlay = kit::ui::ModalOverlay::topmost())
            overlay->finish();
        QApplication::processEvents();
        // Screens hold a reference to the container, so the window and its children go first and
        // the container after them.
        window.reset();
        container.reset();
        scope_.reset();
        SessionFixture::TearDown();
    }

    // Starts (or restarts after an invalidation) the session and waits until it has settled.
    void settle() {
        (void)container->read(authControllerProvider);
        // Each poll moves the clock 250 ms, so waits timed by it come due without real time
        // passing.
        waitFor([&] {
            clock.advance(250);
            const auto value = container->read(authControllerProvider);
            return !value.isLoading();
        });
    }
    void signIn() {
        settle();
        // A failed ASSERT leaves only this function; the calling test runs on with a signed-out
        // state.
        ASSERT_TRUE(state().isAuthenticated);
    }
    AuthState state() {
        const auto value = container->read(authControllerProvider);
        // With no value yet, the default state stands in, so callers need no null check.
        return value.valueOrNull() ? *value.valueOrNull() : AuthState{};
    }

    // Shows `screen` filling the window.
    template <class W>
    W* show(W* screen) {
        // The layout makes the window the parent, which then owns the screen. A second screen is
        // placed below the first and does not replace it.
        window->layout()->addWidget(screen);
        window->show();
        QApplication::processEvents();
        return screen;
    }

    // Waits up to two seconds. The result of the wait is dropped because the return value tells
    // the same: null means no dialog came.
    static kit::ui::ModalOverlay* topDialog() {
        (void)QTest::qWaitFor([] { return kit::ui::ModalOverlay::topmost() != nullptr; }, 2000);
        return kit::ui::ModalOverlay::topmost();
    }

    static void setDark(bool dark) { setDarkLook(dark); }
    static void saveBothThemes(QWidget& widget, const QString& name) { saveBothLooks(widget, name); }

    FakeMember member;
    std::unique_ptr<kit::ProviderContainer> container = std::make_unique<kit::ProviderContainer>();
    std::unique_ptr<QWidget> window;
    kit::ui::SnackBarHost* snacks = nullptr;
    std::unique_ptr<LocalizationScope> scope_;
};

} // namespace vl::test
