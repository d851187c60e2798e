/*
 * Checks which addresses DesktopUrlLauncher hands to its opener function and what it reports back.
 * A Recorder supplies that function, notes each address it gets and answers with a flag, so
 * nothing is really opened. Refused addresses must never reach it, while accepted ones must arrive
 * once and unchanged.
 */
#include <gtest/gtest.h>

#include "plugins/url_launcher/src/desktop_url_launcher.h"
#include "tests/plugins/support/run_task.h"

namespace {

using vl::plugins::DesktopUrlLauncher;
using vl::test::runTask;

struct Recorder {
    QList<QUrl> opened;
    bool systemAccepts = true;
    // The opener captures `this`, so a Recorder must stay where it was built.
    DesktopUrlLauncher launcher{[this](const QUrl& url) {
        opened << url;
        return systemAccepts;
    }};
};

TEST(UrlLauncherTest, OnlyWebMailAndPhoneAddressesLeaveTheProcess) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.test/path?q=1#frag", true},
        {"http://127.0.0.1:5173/page", true},
        {"HTTPS://Example.TEST/", true},
        {"mailto:someone@example.test?subject=Hi", true},
        {"tel:+82-2-555-0100", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://example.test/file", false},
        {"smb://server/share", false},
        {"velmora://open/page", false},
        {"vbscript:msgbox", false},
        {"http:///no-host", false},
        {"example.test/no-scheme", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Recorder recorder;
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(recorder.launcher.canLaunch(url), c.allowed);
        EXPECT_EQ(runTask(recorder.launcher.launch(url)), c.allowed);
        if (c.allowed) {
            ASSERT_EQ(recorder.opened.size(), 1);
            EXPECT_EQ(recorder.opened.first(), url);
        } else {
            EXPECT_TRUE(recorder.opened.isEmpty());
        }
    }
}

TEST(UrlLauncherTest, ASystemThatCannotOpenTheAddressIsReportedAsFailure) {
    Recorder recorder;
    recorder.systemAccepts = false;
    EXPECT_FALSE(runTask(recorder.launcher.launch(QUrl("https://example.test/"))));
    // The one recorded address shows that the false came from the system's answer, not from the
    // address filter.
    EXPECT_EQ(recorder.opened.size(), 1);
}

} // namespace
