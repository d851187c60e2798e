// The account screens against the real dev services, so the client and the services agree on every
// account endpoint: paths, bodies, the image upload and the verification codes.
#include "app/l10n/app_localizations.h"
#include "app/screens/me/account_settings_screen.h"
#include "app/screens/me/avatar_view.h"
#include "app/screens/me/change_email_dialog.h"
#include "app/screens/me/change_password_dialog.h"
#include "app/screens/me/me_ui.h"
#include "app/screens/me/profile_image_section.h"
#include "app/screens/me/withdraw_dialog.h"
#include "app/widgets/busy_button.h"
#include "kit/async/detached.h"
#include "tests/app/screens/me/dev_services.h"

#include <QImageWriter>
#include <QJsonDocument>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

namespace vl::test {
namespace {

class DevServicesAccountTest : public MeDevServicesTest {
protected:
    // The order matters: the base set-up comes first, and the services must be running before the
    // clients are pointed at them. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        MeTest::SetUp();
        ASSERT_TRUE(services.start()) << "the dev services did not start";
        // Every client now talks to the dev services instead of the in-process fake.
        ASSERT_TRUE(signInAt(services, QStringLiteral("member@velmora.test")));
    }

    // The code the services would have mailed to `email`.
    QString codeFor(const QString& email) {
        // A separate network manager, so this request does not go through the app's own clients or
        // their cookies.
        QNetworkAccessManager network;
        QUrl url(services.api() + QStringLiteral("/api/dev/verification-code"));
        // Encoded so that characters with a meaning in a query stay part of the address: "@" is
        // sent as "%40", and a "+" would become "%2B".
        url.setQuery(QStringLiteral("email=") + QString::fromLatin1(QUrl::toPercentEncoding(email)));
        QNetworkReply* reply = network.get(QNetworkRequest(url));
        // Runs the event loop while waiting, without which the reply could not finish. If no code
        // comes back, the lookups below end in an empty string, so a caller should check the
        // length.
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return body.value(QStringLiteral("data")).toObject().value(QStringLiteral("code")).toString();
    }
    template <class D>
    D* openDialog(D* dialog) {
        window->show();
        // exec() is started without being awaited, so the test can go on to work the open dialog.
        // The dialog is passed as a parameter because a coroutine copies its parameters into its
        // own frame, while a capture would be gone with the temporary lambda at the first
        // suspension.
        kit::startDetached("test", [](D* d) -> QCoro::Task<void> { co_await d->exec(); }(dialog));
        QApplication::processEvents();
        return dialog;
    }
    static void type(QLineEdit* field, const QString& text) {
        // keyClicks() adds to what is already in the field, so a second try would otherwise be
        // appended to the first. Key events also pass through the field's input limits, which
        // setText() partly skips.
        field->clear();
        QTest::keyClicks(field, text);
    }
    const AppLocalizations& l() const { return scope_->localizations(); }

    AccountDevServices services;
};

TEST_F(DevServicesAccountTest, NameImagePasswordEmailAndDeletionAgreeWithTheServices) {
    // Name, edited in place.
    auto* screen = show(new AccountSettingsScreen(*container, MeNavigation{}));
    // The steps of this test build on each other: the password changed here is needed for the
    // e-mail, and both are needed for the deletion, so they cannot be reordered.
    screen->nameRow()->startEdit();
    screen->nameRow()->field()->setText(QStringLiteral("  Minjun L. "));
    test::await(screen->nameRow()->save());
    settle();
    EXPECT_EQ(state().user->name, QStringLiteral("Minjun L."));

    // Profile image: the upload is taken, stored and shown from its new address.
    QTemporaryDir dir;
    // The directory is removed with everything in it when `dir` goes out of scope, so it has to
    // outlive the upload.
    QImage photo(1200, 900, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    const QString path = dir.filePath(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(path));
    auto* section = screen->profileImage();
    // A second section whose chooser returns the path at once, in place of a file dialog. The
    // screen's own section is the one checked below, so the picture must reach it through the
    // session and not through the widget that uploaded it.
    auto* picker = new ProfileImageSection(*container, [path](QWidget*) { return std::optional<QString>(path); });
    window->layout()->addWidget(picker);
    test::await(picker->pickAndUpload());
    EXPECT_FALSE(snacks->isShowing()) << snacks->currentText().toStdString();
    settle();
    ASSERT_TRUE(state().user->profileImage.has_value());
    auto* avatar = section->findChild<AvatarView*>(QStringLiteral("profileImageAvatar"));
    // The picture is fetched over the network after the session has its address, so it needs time
    // beyond settle().
    EXPECT_TRUE(QTest::qWaitFor([&] { return avatar->showingImage(); }, 10000)) << "the stored picture is served";

    // Password: a wrong current one is refused, the right one changes it.
    auto* password = openDialog(new ChangePasswordDialog(window.get(), *container));
    type(password->currentField()->edit(), QStringLiteral("not-the-password"));
    type(password->newField()->edit(), QStringLiteral("changed-pass-1"));
    type(password->confirmField()->edit(), QStringLiteral("changed-pass-1"));
    test::await(password->submit());
    EXPECT_EQ(password->errorText(), l().mePasswordChangeFailed());
    // Only the current password is typed again: the dialog stayed open after the refusal and must
    // still hold the two new entries.
    type(password->currentField()->edit(), kDemoPassword);
    bool changed = false;
    // Connected before submitting, because the signal comes while submit() is being awaited.
    // Closing is the sign of success, and the dialog is not touched after it.
    QObject::connect(password, &kit::ui::ModalOverlay::closed, [&] { changed = true; });
    test::await(password->submit());
    ASSERT_TRUE(changed);

    // E-mail: three steps with the code the services mailed.
    auto* email = openDialog(new ChangeEmailDialog(window.get(), *container));
    // The demo password was replaced above, so a refusal here shows that the services really took
    // the change.
    type(email->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput")), kDemoPassword);
    test::await(email->next());
    EXPECT_EQ(email->errorText(), l().meIncorrectPassword()) << "the old password no longer holds";
    type(email->findChild<QLineEdit*>(QStringLiteral("changeEmailPasswordInput")), QStringLiteral("changed-pass-1"));
    test::await(email->next());
    ASSERT_EQ(email->step(), 2);
    type(email->findChild<QLineEdit*>(QStringLiteral("changeEmailNewEmail")),
         QStringLiteral("minjun.new@velmora.test"));
    // Reaching step 3 means the services accepted the new address and made a code for it, so the
    // code can only be asked for after this.
    test::await(email->next());
    ASSERT_EQ(email->step(), 3);
    const QString code = codeFor(QStringLiteral("minjun.new@velmora.test"));
    // Stops here if no code was served, since codeFor() then returns an empty string.
    ASSERT_EQ(code.size(), 6);
    // Always types a wrong code: for 123456 it enters 000000, and only if the real code is 000000
    // does it enter 111111.
    type(email->findChild<QLineEdit*>(QStringLiteral("changeEmailCode")),
         code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    test::await(email->next());
    EXPECT_EQ(email->errorText(), l().meEmailCodeFailed());
    // The right code must still be accepted after one wrong try, without a new one being sent.
    type(email->findChild<QLineEdit*>(QStringLiteral("changeEmailCode")), code);
    bool emailChanged = false;
    QObject::connect(email, &kit::ui::ModalOverlay::closed, [&] { emailChanged = true; });
    test::await(email->next());
    ASSERT_TRUE(emailChanged);
    settle();
    EXPECT_EQ(state().user->email, QStringLiteral("minjun.new@velmora.test"));

    // Deletion: a code for the purpose "withdraw", the password, and the member is signed out.
    auto* withdraw = openDialog(new WithdrawDialog(window.get(), *container));
    test::await(withdraw->checkLoginMethods());
    EXPECT_FALSE(withdraw->isNoPasswordAccount());
    test::await(withdraw->sendCode());
    // The address is taken from the session, which by now holds the new e-mail. The code is looked
    // up only after sendCode(), as it does not exist before.
    type(withdraw->findChild<QLineEdit*>(QStringLiteral("withdrawCode")), codeFor(state().user->email));
    test::await(withdraw->verifyCode());
    ASSERT_TRUE(withdraw->isEmailVerified()) << withdraw->errorText().toStdString();
    // A wrong password is refused but must not undo the verified e-mail, so the next try needs
    // only the password and no second code.
    type(withdraw->findChild<QLineEdit*>(QStringLiteral("withdrawPasswordInput")), kDemoPassword);
    test::await(withdraw->withdraw());
    EXPECT_EQ(withdraw->errorText(), l().meWithdrawFailed());
    EXPECT_TRUE(withdraw->isEmailVerified());
    type(withdraw->findChild<QLineEdit*>(QStringLiteral("withdrawPasswordInput")), QStringLiteral("changed-pass-1"));
    test::await(withdraw->withdraw());
    // Checked without settle(): the session must already be signed out when withdraw() finishes.
    EXPECT_FALSE(state().isAuthenticated);
}

} // namespace
} // namespace vl::test
