// The member's profile as every screen that shows it: Account Info, the Me tab's card and Home's greeting
// follow one session, a change of unknown outcome included.
#include "app/l10n/app_localizations.h"
#include "app/screens/home/home_sections.h"
#include "app/screens/me/account_settings_screen.h"
#include "app/screens/me/me_screen.h"
#include "app/widgets/elided_label.h"
#include "tests/app/screens/me/me_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vl::test {
namespace {

class ProfileEverywhereTest : public MeTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        // Stored, but answered after the client gave up.
        for (const char* field : {"name", "phone"}) {
            server.route("PUT", QByteArray("/api/user/") + field, [this, field](const RecordedRequest& request) {
                const QString value = jsonBody(request).value(QString::fromLatin1(field)).toString();
                (QString::fromLatin1(field) == QStringLiteral("name") ? member.name : member.phone) = value;
                Answer answer = data({{"userId", 7}, {"field", field}, {"value", value}});
                answer.delay = std::chrono::milliseconds(1500);
                return answer;
            });
        }
        server.route("POST", "/api/auth/auto-signin", [this](const RecordedRequest&) {
            return readable ? Answer::json(200, member.signinBody()) : refusal(503, "UNAVAILABLE");
        });
    }
    static void change(InlineEditRow* row, const QString& text) {
        row->findChild<QToolButton*>(row->objectName() + QStringLiteral("Edit"))->click();
        row->field()->setText(text);
        test::await(row->save());
    }
    static QString shown(InlineEditRow* row) {
        return row->findChild<QLabel*>(row->objectName() + QStringLiteral("Value"))->text();
    }
    template <class W>
    static QLabel* label(W* screen, const char* name) {
        return screen->template findChild<QLabel*>(QString::fromLatin1(name));
    }
    // What each screen shows of the name and phone, and whether it marks them.
    void expectShown(MeScreen* me, HomeGreetingHeader* home, AccountSettingsScreen* account, const QString& name,
                     const QString& phone, bool marked) {
        QApplication::processEvents();
        ASSERT_NE(label(me, "meName"), nullptr);
        EXPECT_EQ(label(me, "meName")->text(), name);
        auto* mePhone = me->findChild<ElidedLabel*>(QStringLiteral("mePhoneText"));
        ASSERT_NE(mePhone, nullptr);
        EXPECT_EQ(mePhone->fullText(), phone);
        QLabel* meMark = label(me, "meUnconfirmed");
        EXPECT_EQ(meMark != nullptr && meMark->isVisibleTo(me), marked);
        EXPECT_TRUE(label(home, "homeGreeting")->accessibleName().contains(name));
        EXPECT_EQ(label(home, "homeGreetingUnconfirmed")->isVisibleTo(home), marked);
        EXPECT_EQ(shown(account->nameRow()), name);
        EXPECT_EQ(shown(account->phoneRow()), phone);
        EXPECT_EQ(account->nameRow()->isUnconfirmed(), marked);
        EXPECT_EQ(account->phoneRow()->isUnconfirmed(), marked);
    }
    bool readable = true;
};

TEST_F(ProfileEverywhereTest, AChangeOfUnknownOutcomeShowsMarkedEverywhereUntilTheProfileIsReadAgain) {
    signIn();
    apiClient().options().receiveTimeout = std::chrono::milliseconds(300);
    auto* me = show(new MeScreen(*container, MeNavigation{}));
    auto* home = show(new HomeGreetingHeader(*container, HomeNavigation{}));
    auto* account = show(new AccountSettingsScreen(*container, MeNavigation{}));
    expectShown(me, home, account, QStringLiteral("Hana Kim"), QStringLiteral("010-1000-0001"), false);

    // Sent, not answered in time, and the profile cannot be read after it.
    readable = false;
    change(account->nameRow(), QStringLiteral("Hana Park"));
    change(account->phoneRow(), QStringLiteral("010-2000-0002"));
    ASSERT_EQ(member.name, QStringLiteral("Hana Park"));
    expectShown(me, home, account, QStringLiteral("Hana Park"), QStringLiteral("010-2000-0002"), true);
    EXPECT_EQ(label(me, "meUnconfirmed")->text(),
              scope_->localizations().meUnconfirmedFields(scope_->localizations().meName() + QStringLiteral(", ") +
                                                          scope_->localizations().mePhone()));
    saveBothThemes(*window, QStringLiteral("me_profile_unconfirmed"));

    // Account Info opened again shows the same, and tries to read the profile at once.
    delete account;
    const int reads = requestsTo("/api/auth/auto-signin").size();
    account = show(new AccountSettingsScreen(*container, MeNavigation{}));
    waitFor([&] { return requestsTo("/api/auth/auto-signin").size() > reads; });
    QTest::qWait(50);
    expectShown(me, home, account, QStringLiteral("Hana Park"), QStringLiteral("010-2000-0002"), true);

    // Tried again later, less often each time: still unreadable at the next try (10 s after the failed one);
    // read at the one after it (20 s later), the marks go everywhere.
    const int before = requestsTo("/api/auth/auto-signin").size();
    clock.advance(9000);
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("/api/auth/auto-signin").size(), before);
    clock.advance(1000);
    waitFor([&] { return requestsTo("/api/auth/auto-signin").size() > before; });
    QTest::qWait(50);
    EXPECT_TRUE(state().isUnconfirmed(ProfileField::name));
    readable = true;
    member.name = QStringLiteral("Hana Lee"); // changed elsewhere meanwhile: the service's value wins
    clock.advance(20000);
    waitFor([&] { return !state().isUnconfirmed(ProfileField::name); });
    expectShown(me, home, account, QStringLiteral("Hana Lee"), QStringLiteral("010-2000-0002"), false);
    EXPECT_TRUE(state().unconfirmed.isEmpty());
    // Nothing more is read once confirmed.
    const int after = requestsTo("/api/auth/auto-signin").size();
    clock.advance(120000);
    QTest::qWait(50);
    EXPECT_EQ(requestsTo("/api/auth/auto-signin").size(), after);
}

} // namespace
} // namespace vl::test
