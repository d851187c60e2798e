/*
 * Covers the path from an address or link to the mail application. Addresses are checked and
 * turned into mailto URIs, and the bridge handler takes a link from its argument list, applies its
 * own checks and passes the parsed URI to a launcher. The launcher here is a fake that records its
 * calls and can accept, refuse or throw. The bridge reports "opened" or "failed", so the recorded
 * calls are what separates a rejected link from a launch that went wrong.
 */
#include "app/util/mail_links.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vl {
namespace {

TEST(MailLinks, SendableAddresses) {
    struct Case {
        QString text;
        bool sendable;
    };
    // Spaces and tabs around an address are trimmed, while a space or line break inside it rejects
    // it. "@example.com" has 12 characters, so 242 letters before it reach 254 and pass, and 243
    // reach 255 and fail.
    const Case cases[] = {
        {QStringLiteral("kim@example.com"), true},
        {QStringLiteral("  kim.lee+tag@mail.example.co.kr \t"), true},
        {QStringLiteral("a%b@example.com"), true},
        {QStringLiteral("kim@example.c"), false},
        {QStringLiteral("kim lee@example.com"), false},
        {QStringLiteral("kim@@example.com"), false},
        {QStringLiteral("kim@ex@ample.com"), false},
        {QStringLiteral("kim@example.com\nx@y.zz"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("한글@example.com"), false},
        {QString(242, QLatin1Char('a')) + QStringLiteral("@example.com"), true}, // 254 characters
        {QString(243, QLatin1Char('a')) + QStringLiteral("@example.com"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isSendableEmail(c.text), c.sendable);
        // Both functions must agree: a URI exists exactly when the address is sendable.
        EXPECT_EQ(mailtoUriFor(c.text).has_value(), c.sendable);
    }
}

TEST(MailLinks, MailtoUriIsTrimmedAndEscapesPercent) {
    EXPECT_EQ(mailtoUriFor(QStringLiteral("  kim@example.com ")), QUrl(QStringLiteral("mailto:kim@example.com")));
    const auto withPercent = mailtoUriFor(QStringLiteral("a%b@example.com"));
    ASSERT_TRUE(withPercent);
    // A bare percent sign would be read as the start of an escape, so it is written as %25.
    // Decoding the path gives the typed address back.
    EXPECT_EQ(withPercent->toString(QUrl::FullyEncoded), QStringLiteral("mailto:a%25b@example.com"));
    EXPECT_EQ(withPercent->path(QUrl::FullyDecoded), QStringLiteral("a%b@example.com"));
}

struct Launch {
    int calls = 0;
    QUrl last;
};

// The record is captured by reference and must outlive both the launcher and the task it returns.
MailLauncher launcherAnswering(Launch& record, int mode) {
    return [&record, mode](QUrl uri) -> QCoro::Task<bool> {
        // Counted before the outcome is decided, so a launch that throws is recorded as well.
        ++record.calls;
        record.last = uri;
        // Thrown inside a coroutine, the exception is kept in the task and appears when the
        // handler awaits it, not at the call.
        if (mode < 0)
            throw std::runtime_error("no mail application");
        co_return mode == 1;
    };
}

// Also checks the vlBridge marker on each answer; a missing entry would convert to 0 and fail.
QString resultOf(const QVariantMap& answer) {
    EXPECT_EQ(answer.value(QStringLiteral("vlBridge")).toInt(), 2);
    return answer.value(QStringLiteral("result")).toString();
}

TEST(MailLinks, BridgeAnswers) {
    struct Case {
        QVariantList args;
        int launcherMode; // 1 opens, 0 refuses, -1 throws
        const char* result;
        bool launched;
    };
    // Escaped white space is not trimmed as it is in a typed address: %20 before the address or
    // %0A after it rejects the link. A query, a fragment, a broken escape, another scheme, a
    // number or an empty list is rejected too, without a launch. The scheme may be in capitals.
    const Case cases[] = {
        {{QStringLiteral("mailto:kim@example.com")}, 1, "opened", true},
        {{QStringLiteral("MAILTO:kim@example.com")}, 1, "opened", true},
        {{QStringLiteral("mailto:kim@example.com")}, 0, "failed", true},
        {{QStringLiteral("mailto:kim@example.com")}, -1, "failed", true},
        {{QStringLiteral("mailto:kim@example.com?subject=hi")}, 1, "failed", false},
        {{QStringLiteral("mailto:kim@example.com#x")}, 1, "failed", false},
        {{QStringLiteral("mailto:%20kim@example.com")}, 1, "failed", false},
        {{QStringLiteral("mailto:kim@example.com%0A")}, 1, "failed", false},
        {{QStringLiteral("mailto:%ZZkim@example.com")}, 1, "failed", false},
        {{QStringLiteral("mailto:kim@example.c")}, 1, "failed", false},
        {{QStringLiteral("https://example.com")}, 1, "failed", false},
        {{QStringLiteral("javascript:alert(1)")}, 1, "failed", false},
        {{42}, 1, "failed", false},
        {{}, 1, "failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.isEmpty() ? std::string("<none>") : c.args.first().toString().toStdString());
        Launch record;
        const QVariantMap answer =
            vl::test::await(handleOpenMailBridge(c.args, launcherAnswering(record, c.launcherMode)));
        EXPECT_EQ(resultOf(answer), QString::fromLatin1(c.result));
        // An accepted link is launched exactly once, with no second attempt after a refusal or an
        // exception.
        EXPECT_EQ(record.calls, c.launched ? 1 : 0);
    }
}

TEST(MailLinks, BridgeHandsOverTheParsedUri) {
    Launch record;
    const QVariantList args{QStringLiteral("mailto:a%25b@example.com")};
    const QVariantMap answer = vl::test::await(handleOpenMailBridge(args, launcherAnswering(record, 1)));
    EXPECT_EQ(resultOf(answer), QStringLiteral("opened"));
    // The escape passes through unchanged: the launcher gets %25, neither decoded to a bare
    // percent sign nor escaped again to %2525.
    EXPECT_EQ(record.last.toString(QUrl::FullyEncoded), QStringLiteral("mailto:a%25b@example.com"));
}

} // namespace
} // namespace vl
