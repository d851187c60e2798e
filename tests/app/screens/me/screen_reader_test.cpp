// What a screen reader is told, through the accessibility bridge as it is on for one: the sentence a screen
// shows when the focus lands in a field, and a dialog's name from step to step.
#include "app/l10n/app_localizations.h"
#include "app/screens/auth/auth_text_field.h"
#include "app/screens/auth/common_signin_screen.h"
#include "app/screens/auth/signin_form.h"
#include "app/api/auth_exceptions.h"
#include "app/auth/signin_failure.h"
#include "app/widgets/busy_button.h"
#include "kit/http/http_error.h"
#include "app/screens/me/account_settings_screen.h"
#include "app/screens/me/change_email_dialog.h"
#include "app/shell/main_shell.h"
#include "kit/router/stateful_navigation_shell.h"
#include "kit/async/detached.h"
#include "tests/app/screens/auth/fake_signin_session.h"
#include "tests/app/screens/me/me_fixture.h"
#include "tests/support/reader_events.h"
#include "tests/support/screen_reader.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <boost/json/parse.hpp>

namespace vl::test {
namespace {

class ScreenReaderTest : public MeTest {
protected:
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(ScreenReader::listen()) << "the accessibility bridge did not turn on";
    }
    // Shows the window as the active one, so the focus moves are told.
    void activate(QWidget* top) {
        top->show();
        QApplication::setActiveWindow(top);
        QApplication::processEvents();
    }
    const AppLocalizations& l() const { return scope_->localizations(); }
};

// A name save whose answer is lost, found not stored when the profile is read: the row offers the name again
// and the focus goes to its field, where a reader hears that it was not saved (not only the field's name).
TEST_F(ScreenReaderTest, AReaderInTheOfferedFieldHearsTheNameWasNotSaved) {
    signIn();
    server.route("PUT", "/api/user/name", Answer{.closeWithoutAnswer = true});
    server.route("POST", "/api/auth/auto-signin", [](const RecordedRequest&) { return refusal(503, "UNAVAILABLE"); });
    auto* screen = show(new AccountSettingsScreen(*container, MeNavigation{}));
    activate(window.get());
    InlineEditRow* name = screen->nameRow();
    name->startEdit();
    name->field()->setText(QStringLiteral("Hana Park"));
    test::await(name->save());
    ASSERT_TRUE(state().isUnconfirmed(ProfileField::name));

    server.route("POST", "/api/auth/auto-signin",
                 [this](const RecordedRequest&) { return Answer::json(200, member.signinBody()); });
    const ReaderEvents reader;
    EXPECT_TRUE(test::await(container->notifier(authControllerProvider).reloadProfile()));
    QApplication::processEvents();
    ASSERT_TRUE(name->isOfferedAgain());
    EXPECT_TRUE(name->field()->hasFocus());
    EXPECT_EQ(reader.heardWith(name->field()), l().meNotStored());
}

// The sign-in screen opens with the focus in the e-mail field (the router puts it on the first control) and the
// reason comes after the first frame: a reader in that field hears why the session ended.
TEST_F(ScreenReaderTest, AReaderInTheEmailFieldHearsWhyTheSessionEnded) {
    auto session = std::make_shared<FakeSigninSession>();
    session->current = SigninSession::Value::data(AuthState::signedOutState(QStringLiteral("SESSION_ENDED")));
    const ReaderEvents reader;
    auto screen = std::make_unique<CommonSigninScreen>(session, nullptr);
    screen->resize(430, 880);
    QLineEdit* email = screen->form()->emailField()->input();
    email->setFocus(Qt::OtherFocusReason);
    activate(screen.get());
    const QString reason = l().logoutReasonSessionEnded();
    ASSERT_EQ(screen->form()->errorLabel()->text(), reason);
    EXPECT_TRUE(email->hasFocus());
    EXPECT_EQ(reader.heardWith(email), reason);
}

// A wrong password, sent with Return in the password field or by pressing Sign In: the focus stays where the member
// was (the busy button does not hand it to the next control) and a reader hears why there, in each language; also
// when the service first asked which session to end and the member answered in that dialog.
TEST_F(ScreenReaderTest, AFailedSigninIsHeardWhereTheMemberIs) {
    kit::http::Response refused;
    refused.statusCode = 401;
    refused.rawBody = R"({"error":"INVALID_CREDENTIALS"})";
    refused.data = boost::json::parse(refused.rawBody.toStdString());
    const std::exception_ptr failure = std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, refused, QStringLiteral("refused")));
    const QList<EvictCandidate> sessions{{QStringLiteral("s1"), EvictDevice{QStringLiteral("mobile"), {}, {}, {}}, {}}};
    const struct {
        const char* locale;
        bool byReturn; // Return in the password field, else a press of Sign In
        bool asked;    // the session limit's question comes first, answered with Return
    } cases[] = {{"en", true, false},  {"en", false, false}, {"zh", true, false},
                 {"zh", false, false}, {"en", false, true},  {"en", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + (c.byReturn ? ", Return" : ", Sign In") + (c.asked ? ", asked" : ""));
        scope_->setLocale(QString::fromLatin1(c.locale));
        auto session = std::make_shared<FakeSigninSession>();
        auto screen = std::make_unique<CommonSigninScreen>(session, nullptr);
        screen->resize(430, 880);
        activate(screen.get());
        SigninForm* form = screen->form();
        QTest::keyClicks(form->emailField()->input(), QStringLiteral("member@example.com"));
        QTest::keyClicks(form->passwordField()->input(), QStringLiteral("wrong"));
        const ReaderEvents reader;
        QWidget* where = nullptr;
        if (c.byReturn) {
            where = form->passwordField()->input();
            where->setFocus(Qt::TabFocusReason);
            QTest::keyClick(where, Qt::Key_Return);
        } else {
            where = form->submitButton();
            where->setFocus(Qt::TabFocusReason);
            QTest::keyClick(where, Qt::Key_Space);
        }
        ASSERT_EQ(session->calls.size(), 1);
        EXPECT_EQ(QApplication::focusWidget(), where) << "while the sign-in runs";
        if (c.asked) {
            bool answered = false;
            auto ask = [](EvictConfirmCallback confirm, QList<EvictCandidate> list, bool* out) -> QCoro::Task<void> {
                *out = co_await confirm(std::move(list));
            };
            kit::startDetached("test", ask(session->calls[0].onEvictConfirm, sessions, &answered));
            QApplication::processEvents();
            ASSERT_NE(kit::ui::ModalOverlay::topmost(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QApplication::processEvents();
            ASSERT_TRUE(answered);
        }
        session->finish(SigninSession::Value::error(failure));
        QApplication::processEvents();
        const QString why = signinFailure(l(), failure).message;
        ASSERT_EQ(form->errorLabel()->text(), why);
        EXPECT_FALSE(form->submitButton()->isBusy());
        EXPECT_EQ(QApplication::focusWidget(), where);
        EXPECT_EQ(reader.heardWith(where).toStdString(), why.toStdString());
    }
}

// A reader keeps what it read of the rail's buttons until told: after a language switch each one tells its new
// name and its new description (the tooltip a reader reads as one).
TEST_F(ScreenReaderTest, TheRailTellsAReaderItsNewLanguage) {
    window->resize(1000, 800);
    auto* shell = show(new MainShell(nullptr, *container));
    activate(window.get());
    const ReaderEvents reader;
    scope_->setLocale(QStringLiteral("ja"));
    QApplication::processEvents();
    const struct {
        const char* button;
        QString (AppLocalizations::*label)() const;
    } cases[] = {
        {"railHome", &AppLocalizations::shellHome},           {"railChat", &AppLocalizations::shellChat},
        {"railOpenOnWeb", &AppLocalizations::shellOpenOnWeb}, {"railSettings", &AppLocalizations::shellSettings},
        {"railAvatar", &AppLocalizations::shellMyProfile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = shell->findChild<QWidget*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        const QString label = (l().*c.label)();
        const QList<ToldEvent> names = reader.about(button, QAccessible::NameChanged);
        const QList<ToldEvent> descriptions = reader.about(button, QAccessible::DescriptionChanged);
        ASSERT_FALSE(names.isEmpty());
        EXPECT_EQ(names.back().name.toStdString(), label.toStdString());
        ASSERT_FALSE(descriptions.isEmpty());
        EXPECT_EQ(descriptions.back().description.toStdString(), label.toStdString());
    }
}

// A reader keeps the name it read of a dialog until it is told another: each step of Change Email tells its
// name before the focus moves, to the step's field or, as the field it left hides, to the dialog itself.
TEST_F(ScreenReaderTest, EachChangeEmailStepIsNamedBeforeItsField) {
    signIn();
    const QString password = QStringLiteral("secret-pass");
    server.route("POST", "/api/user/verify-password", data({{"verified", true}}));
    server.route("POST", "/api/auth/send-verification-code", data({{"expiresIn", 600}}));
    activate(window.get());
    const ReaderEvents reader;
    auto* dialog = new ChangeEmailDialog(window.get(), *container);
    kit::startDetached("test", [](ChangeEmailDialog* d) -> QCoro::Task<void> { co_await d->exec(); }(dialog));
    QApplication::processEvents();
    QTest::keyClicks(window->focusWidget(), password);
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 2);
    auto* address = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail"));
    EXPECT_EQ(window->focusWidget(), address);
    EXPECT_EQ(reader.nameToldBefore(dialog->panel(), address), l().meEmailStep2Title());
    QTest::keyClicks(address, QStringLiteral("new@example.com"));
    test::await(dialog->next());
    ASSERT_EQ(dialog->step(), 3);
    auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("changeEmailCode"));
    EXPECT_EQ(window->focusWidget(), code);
    EXPECT_EQ(reader.nameToldBefore(dialog->panel(), code), l().meEmailStep3Title());
    EXPECT_FALSE(reader.about(dialog->panel(), QAccessible::Focus).isEmpty()) << "the fields left hide under the focus";
    EXPECT_EQ(reader.namesUnheldAtFocus(dialog->panel()).join(QStringLiteral(" | ")).toStdString(), "");
    dialog->finish();
}

} // namespace
} // namespace vl::test
