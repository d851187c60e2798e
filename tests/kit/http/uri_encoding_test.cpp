/*
 * Pins the exact bytes produced by the URI encoders, for a component, a path segment and text that
 * may already hold escapes, and then the address RequestOptions builds from base, path and query.
 * The encoder tests are plain tables, while the address test carries one object through its table,
 * so there the order of the cases matters too.
 */
#include "kit/http/request_options.h"
#include "kit/http/uri_encoding.h"

#include <gtest/gtest.h>

namespace vl::kit::http {
namespace {

TEST(UriEncoding, ComponentEncodesEverythingButUnreserved) {
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"C++", "C%2B%2B"},
        {"a b&c=d/e?f#g", "a%20b%26c%3Dd%2Fe%3Ff%23g"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"100%", "100%25"},
        {QString::fromUtf8("\xF0\x9F\x91\x8D"), "%F0%9F%91%8D"},
        {QString::fromUtf8("한글"), "%ED%95%9C%EA%B8%80"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(encodeComponent(in), out) << in.toStdString();
    }
}

// Dots are unreserved and pass through unescaped, so encoding cannot neutralise "." or ".."; these
// and the empty segment throw instead. In "a/../b" the slashes become %2F, which keeps the whole
// text one segment.
TEST(UriEncoding, PathSegmentsThatWouldMoveThePathAreRefused) {
    EXPECT_EQ(encodePathSegment(QStringLiteral("acme.co")), QByteArray("acme.co"));
    EXPECT_EQ(encodePathSegment(QStringLiteral("a/../b")), QByteArray("a%2F..%2Fb"));
    for (const char* bad : {"", ".", ".."})
        EXPECT_THROW(encodePathSegment(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

// A percent sign is kept when two hex digits follow it, so %2F stays, while "100%/" and "%zz" get
// theirs rewritten as %25. The query marks ?, & and = pass through, but CR and LF are escaped.
TEST(UriEncoding, PreservingEscapesKeepsWhatIsEncodedAndFixesTheRest) {
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {"/api/a%2Fb/c", "/api/a%2Fb/c"},         {"/x/%F0%9F%91%8D", "/x/%F0%9F%91%8D"},
        {"/sp ace/ü", "/sp%20ace/%C3%BC"},        {"/p/100%/%zz", "/p/100%25/%25zz"},
        {"/q?a=1&b=C%2B%2B", "/q?a=1&b=C%2B%2B"}, {"/new\r\nline", "/new%0D%0Aline"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(encodePreservingEscapes(in), out) << in.toStdString();
    }
}

TEST(UriEncoding, FullAddressJoinsBaseAndPathOnceAndAppendsQuery) {
    struct Case {
        QString base;
        QString path;
        QueryParameters query;
        QByteArray expected;
    };
    // Base and path meet in one slash whichever side brings it. The query starts with "?" or,
    // after "/s?x=1", continues with "&". A path that is itself a full address replaces the base
    // and loses its fragment.
    const std::vector<Case> cases = {
        {"http://h:1", "/v1/x", {}, "http://h:1/v1/x"},
        {"http://h:1/", "/v1/x", {}, "http://h:1/v1/x"},
        {"http://h:1/api", "v1", {}, "http://h:1/api/v1"},
        {"http://h:1", "/s", {{"q", "C++"}, {"n", "a b"}}, "http://h:1/s?q=C%2B%2B&n=a%20b"},
        {"http://h:1", "/s", {{"q", "C"}}, "http://h:1/s?q=C"},
        {"http://h:1", "/s?x=1", {{"y", "2"}}, "http://h:1/s?x=1&y=2"},
        {"http://h:1", "https://other.example/p#frag", {}, "https://other.example/p"},
        {"http://h:1", "/r/%2F/e", {}, "http://h:1/r/%2F/e"},
    };
    // One request changed case by case (each case differs from the one before in one part at least):
    // an address kept from an earlier call must never outlive what it was built from.
    RequestOptions o;
    for (const auto& c : cases) {
        o.baseUrl = c.base;
        o.path = c.path;
        o.query = c.query;
        EXPECT_EQ(o.uri().toEncoded(), c.expected) << c.path.toStdString();
        // Asked again with nothing changed, the address must come out the same.
        EXPECT_EQ(o.uri().toEncoded(), c.expected) << c.path.toStdString();
    }
    // A copy changed later does not change the original's address.
    RequestOptions changed = o;
    changed.baseUrl = "http://other:2";
    EXPECT_EQ(changed.uri().toEncoded(), "http://other:2/r/%2F/e");
    EXPECT_EQ(o.uri().toEncoded(), "http://h:1/r/%2F/e");
}

} // namespace
} // namespace vl::kit::http
