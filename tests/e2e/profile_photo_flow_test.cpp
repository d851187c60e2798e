// A member's new profile photo, uploaded on Account Info against the dev services, replaces the initial in
// every avatar of the member: Account Info's own, the home greeting's and the side rail's.
#include "tests/e2e/app_flow_fixture.h"
#include "app/images/user_avatar.h"
#include "app/screens/me/avatar_view.h"
#include "app/screens/me/profile_image_section.h"
#include "kit/http/form_data.h"
#include "tests/support/await.h"

#include <QBuffer>
#include <QImage>

namespace vl {
namespace {

using e2e::AppFlowTest;

// Signs in through the form, checks that the rail starts without a photo, uploads a small
// generated JPEG through the account screen's section, then waits for three avatars in turn to
// report an image. The starting check has to come before the upload, or a photo left on the
// account would let the later waits pass at once. Widgets are looked up by object name, and the
// test's steps share the one window and session of the fixture.
QByteArray photoJpeg() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0xc5, 0x5e));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class ProfilePhotoFlowTest : public AppFlowTest {
protected:
    template <class T = QWidget>
    T* shown(const char* name) const {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Requires visibility because a hidden widget can carry the same name; if several
                // are visible, the last in the list wins. A timeout leaves null, so callers assert
                // before using the result.
                for (T* w : window_->window()->findChildren<T*>(QString::fromLatin1(name)))
                    if (w->isVisible())
                        found = w;
                return found != nullptr;
            },
            20000);
        return found;
    }
};

TEST_F(ProfilePhotoFlowTest, ANewPhotoReachesAccountInfoTheHomeGreetingAndTheRail) {
    signInThroughTheForm(QStringLiteral("owner@velmora.test"), QStringLiteral("velmora-demo-1"));
    auto* rail = shown<QAbstractButton>("railAvatar");
    ASSERT_NE(rail, nullptr);
    EXPECT_FALSE(rail->property("showsImage").toBool()) << "no photo yet: the initial";

    app()->router().go(QStringLiteral("/me/settings/account"));
    ASSERT_TRUE(reaches(QStringLiteral("/me/settings/account")));
    auto* section = shown<ProfileImageSection>("profileImageSection");
    ASSERT_NE(section, nullptr);
    // Hands the bytes straight to the section's upload and waits for it to finish before looking
    // at the avatar.
    test::await(section->upload(kit::http::MultipartFile::fromBytes(photoJpeg(), QStringLiteral("profile.jpg"))));
    auto* own = section->findChild<AvatarView*>();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return own->showingImage(); }, 20000)) << "Account Info keeps the initial";

    app()->router().go(QStringLiteral("/home"));
    ASSERT_TRUE(reaches(QStringLiteral("/home")));
    auto* greeting = shown("homeAvatar");
    ASSERT_NE(greeting, nullptr);
    auto* avatar = greeting->findChild<UserAvatar*>();
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return avatar->showsImage(); }, 20000)) << "the greeting keeps the initial";
    // The shell is built again when the session reloads: ask for the rail shown now.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Searches afresh on each poll, since a pointer kept from before the rebuild could
            // dangle.
            for (QWidget* w : window_->window()->findChildren<QWidget*>(QStringLiteral("railAvatar")))
                if (w->isVisible() && w->property("showsImage").toBool())
                    return true;
            return false;
        },
        20000))
        << "the rail keeps the initial";
}

} // namespace
} // namespace vl
