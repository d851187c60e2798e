#include "app/api/error_messages.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/me/account_settings_screen.h"
#include "kit/http/http_error.h"
#include "tests/app/screens/me/me_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace vl::test {
namespace {

class AccountSettingsTest : public MeTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        for (const char* field : {"name", "phone"}) {
            const QByteArray path = QByteArray("/api/user/") + field;
            server.route("PUT", path, [this, field](const RecordedRequest& request) {
                if (failSaves)
                    return refusal(400, "VALUE_TOO_LONG");
                const QString value = jsonBody(request).value(QString::fromLatin1(field)).toString();
                (QString::fromLatin1(field) == QStringLiteral("name") ? member.name : member.phone) = value;
                Answer answer = data({{"userId", 7}, {"field", field}, {"value", value}});
                if (lateAnswers)
                    answer.delay = std::chrono::milliseconds(1500); // stored, answered after the client gave up
                return answer;
            });
        }
    }
    AccountSettingsScreen* open() { return show(new AccountSettingsScreen(*container, MeNavigation{})); }
    static QToolButton* button(InlineEditRow* row, const char* suffix) {
        return row->findChild<QToolButton*>(row->objectName() + QString::fromLatin1(suffix));
    }
    static QString shown(InlineEditRow* row) {
        return row->findChild<QLabel*>(row->objectName() + QStringLiteral("Value"))->text();
    }
    bool failSaves = false;
    bool lateAnswers = false;
};

TEST_F(AccountSettingsTest, NameIsSavedTrimmedAndTheSessionReloads) {
    signIn();
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    EXPECT_EQ(shown(name), QStringLiteral("Hana Kim"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("accountEmailValue"))->text(),
              QStringLiteral("hana@example.com"));
    saveBothThemes(*window, QStringLiteral("me_account"));

    button(name, "Edit")->click();
    ASSERT_TRUE(name->isEditing());
    EXPECT_EQ(name->field()->text(), QStringLiteral("Hana Kim"));
    saveBothThemes(*window, QStringLiteral("me_account_editing"));
    name->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(button(name, "Save")->isEnabled()) << "a blank value cannot be saved";
    name->field()->setText(QStringLiteral("  Hana Park "));
    EXPECT_TRUE(button(name, "Save")->isEnabled());
    const int restores = requestsTo("/api/auth/auto-signin").size();
    test::await(name->save());
    ASSERT_EQ(requestsTo("/api/user/name").size(), 1);
    EXPECT_EQ(jsonBody(requestsTo("/api/user/name").first()).value("name").toString(), QStringLiteral("Hana Park"));
    EXPECT_FALSE(name->isEditing());
    settle();
    EXPECT_GT(requestsTo("/api/auth/auto-signin").size(), restores);
    EXPECT_EQ(shown(name), QStringLiteral("Hana Park"));
}

TEST_F(AccountSettingsTest, EmptyPhoneShowsDashAndEditingStartsEmpty) {
    member.phone.clear();
    signIn();
    AccountSettingsScreen* screen = open();
    InlineEditRow* phone = screen->phoneRow();
    EXPECT_EQ(shown(phone), QStringLiteral("-"));
    button(phone, "Edit")->click();
    EXPECT_TRUE(phone->field()->text().isEmpty());
    EXPECT_FALSE(button(phone, "Save")->isEnabled());
    QTest::keyClicks(phone->field(), QStringLiteral(" 0"));
    EXPECT_TRUE(button(phone, "Save")->isEnabled());
}

TEST_F(AccountSettingsTest, CancelDropsTheTypedTextAndAFailedSaveKeepsEditing) {
    signIn();
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    button(name, "Edit")->click();
    name->field()->setText(QStringLiteral("Typed"));
    button(name, "Cancel")->click();
    EXPECT_FALSE(name->isEditing());
    button(name, "Edit")->click();
    EXPECT_EQ(name->field()->text(), QStringLiteral("Hana Kim")) << "editing restarts from the stored value";

    failSaves = true;
    name->field()->setText(QStringLiteral("Too long"));
    test::await(name->save());
    EXPECT_TRUE(name->isEditing());
    EXPECT_EQ(name->field()->text(), QStringLiteral("Too long"));
    EXPECT_TRUE(snacks->isShowing());
    EXPECT_FALSE(snacks->currentText().isEmpty());
    EXPECT_FALSE(name->isSaving());
}

TEST_F(AccountSettingsTest, ANameStoredTooLateToAnswerShowsAsStored) {
    signIn();
    apiClient().options().receiveTimeout = std::chrono::milliseconds(300);
    lateAnswers = true;
    AccountSettingsScreen* screen = open();
    InlineEditRow* name = screen->nameRow();
    button(name, "Edit")->click();
    name->field()->setText(QStringLiteral("Hana Park"));
    test::await(name->save());
    ASSERT_EQ(member.name, QStringLiteral("Hana Park")) << "the service stored the name";
    // The failure is still told, and the typed text stays for another try.
    EXPECT_TRUE(snacks->isShowing());
    const kit::http::HttpError timeout(kit::http::ErrorKind::receiveTimeout, {}, std::nullopt, QString());
    EXPECT_EQ(snacks->currentText(), errorMessage(scope_->localizations(), timeout));
    EXPECT_TRUE(name->isEditing());
    EXPECT_EQ(name->field()->text(), QStringLiteral("Hana Park"));
    // Dropping the edit shows what the service holds, as other members see it.
    button(name, "Cancel")->click();
    EXPECT_EQ(shown(name), QStringLiteral("Hana Park"));
    EXPECT_EQ(state().user->name, QStringLiteral("Hana Park"));
    EXPECT_TRUE(state().isAuthenticated);

    // When the profile cannot be read again either, the screen stays as it was.
    server.route("POST", "/api/auth/auto-signin", refusal(503, "UNAVAILABLE"));
    button(name, "Edit")->click();
    name->field()->setText(QStringLiteral("Hana Lee"));
    test::await(name->save());
    ASSERT_EQ(member.name, QStringLiteral("Hana Lee"));
    button(name, "Cancel")->click();
    EXPECT_EQ(shown(name), QStringLiteral("Hana Park"));
    EXPECT_TRUE(state().isAuthenticated);
}

} // namespace
} // namespace vl::test
