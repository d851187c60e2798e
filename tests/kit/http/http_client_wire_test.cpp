/*
 * Runs a real HttpClient against a local test server and checks both ends: what the server
 * recorded and what the client made of the answer. A typical test registers routes, sends requests
 * through run or failureOf, which block until the request has settled, and then reads
 * server.requests() by index. That indexing relies on requests being sent one at a time, so
 * arrival order equals sending order. The fixture gives each test its own server and client, while
 * tests that loop over a table share one pair and clear the recordings themselves where they count
 * per case.
 */
#include "http_test_support.h"

#include <algorithm>
#include <limits>

#include <boost/json/parse.hpp>

namespace vl::kit::http::testing {
namespace {

using vl::test::Answer;

class WireTest : public ServerTest {};

TEST_F(WireTest, HeadersAndJsonBodyArriveExactlyAsSet) {
    server.route("POST", "/v1/items", Answer::json(201, R"({"ok":true})"));
    // Set on the client after it was built, so this also covers that changes through options()
    // reach later requests.
    client->options().headers.set("X-Client-Platform", "mobile");
    client->options().headers.set("User-Agent", "VelmoraTest/1.0");

    RequestOptions o;
    o.method = "POST";
    o.path = "/v1/items";
    o.headers.set("Accept-Language", "ko");
    o.headers.set("x-client-platform", "desktop"); // replaces the base value, any letter case
    // The text holds what a careless rewrite would alter: keys out of alphabetical order, at both
    // levels, a whole number written as 3.0, the exponent form -1e-07, and an escaped control
    // character. The server must see the same characters again, so parsing and writing may not
    // normalise any of them.
    o.body = RequestBody::json(
        boost::json::parse(R"({"zeta":"1","alpha":[1,2.5,3.0,-1e-07],"mid":{"b":null,"a":"x\u0001\"q"}})"));
    const Response r = run(client->request(std::move(o)));

    EXPECT_EQ(r.statusCode, 201);
    EXPECT_EQ(json(r.data), R"({"ok":true})");
    // An ASSERT, not an EXPECT: first() must not be reached on an empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& seen = server.requests().first();
    EXPECT_EQ(seen.body, R"({"zeta":"1","alpha":[1,2.5,3.0,-1e-07],"mid":{"b":null,"a":"x\u0001\"q"}})");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("User-Agent"), "VelmoraTest/1.0");
    EXPECT_EQ(seen.header("Accept-Language"), "ko");
    EXPECT_EQ(seen.header("X-Client-Platform"), "desktop");
    // Counts exact name and value pairs. The override must be on the wire once under either
    // spelling, so 1 + 0 and 0 + 1 both pass, while sending it under both names gives 2 and fails.
    EXPECT_EQ(
        seen.headers.count({"x-client-platform", "desktop"}) + seen.headers.count({"X-Client-Platform", "desktop"}), 1);
    // The manager's own cookie store never adds anything.
    EXPECT_FALSE(seen.header("Cookie").has_value());
}

TEST_F(WireTest, CookiesComeOnlyFromHeadersAndAnswersAreNotStored) {
    // Two Set-Cookie fields in one answer, so the test covers both reading repeated fields and not
    // storing them.
    server.route("GET", "/set",
                 Answer{.status = 200, .headers = {{"Set-Cookie", "a=1; Path=/"}, {"Set-Cookie", "b=2"}}});
    server.route("GET", "/echo", Answer{});
    const Response first = run(client->get("/set"));
    // Repeated fields stay separate values in arrival order, and the lookup ignores letter case.
    // Joining them with commas would not do for Set-Cookie, whose values may contain commas.
    EXPECT_EQ(first.headers.values("set-cookie"), (QList<QByteArray>{"a=1; Path=/", "b=2"}));

    // Sent right after the answer that set two cookies: a client that stored them would return
    // them here, at index 1.
    run(client->get("/echo"));
    RequestOptions o;
    o.path = "/echo";
    o.headers.set("Cookie", "refreshToken=r1");
    run(client->request(std::move(o)));
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_FALSE(server.requests().at(1).header("Cookie").has_value());
    EXPECT_EQ(server.requests().at(2).header("Cookie"), "refreshToken=r1");
}

// Requests in a row to one address reuse what the client prepared for it: each must still carry its own fields.
TEST_F(WireTest, RequestsInARowToOneAddressEachSendTheirOwnFields) {
    for (const char* method : {"GET", "POST", "DELETE"})
        server.route(method, "/same", Answer{});
    // An empty optional means the field must be absent, which differs from being present with an
    // empty value.
    struct Case {
        QByteArray method;
        std::optional<QByteArray> mark; // the "X-Mark" field sent, if any
        QueryParameters query;
        std::optional<QByteArray> contentLength;
    };
    // The order of the cases is the test. The fourth sends no mark after three that did, so a
    // field left over from an earlier request would show there. The query case changes the
    // address, and the last one returns to the plain address with a new mark.
    const QList<Case> cases = {
        {"GET", "1", {}, std::nullopt},
        {"GET", "2", {}, std::nullopt},
        {"GET", "1", {}, std::nullopt},
        {"GET", std::nullopt, {}, std::nullopt},
        {"POST", "1", {}, "0"},   // a bodiless POST says so
        {"DELETE", "1", {}, "0"}, // sent with a body of its own, which Qt cannot send twice
        {"GET", "1", {{"page", "2"}}, std::nullopt},
        {"GET", "3", {}, std::nullopt},
    };
    // Everything is sent before anything is checked. As run waits for each answer, case i is the
    // server's request i.
    for (const Case& c : cases) {
        RequestOptions o;
        o.method = c.method;
        o.path = "/same";
        o.query = c.query;
        if (c.mark)
            o.headers.set("X-Mark", *c.mark);
        run(client->request(std::move(o)));
    }
    // With a request missing or sent twice, every later index would compare the wrong pair, so the
    // test stops here.
    ASSERT_EQ(server.requests().size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // Adds the case index to the message of any check that fails in this round.
        SCOPED_TRACE(i);
        const auto& seen = server.requests().at(i);
        EXPECT_EQ(seen.method, cases[i].method);
        EXPECT_EQ(seen.header("X-Mark"), cases[i].mark);
        // Only one case has a query, so its target can be written out instead of being built from
        // c.query.
        EXPECT_EQ(seen.target, cases[i].query.isEmpty() ? QByteArray("/same") : QByteArray("/same?page=2"));
        EXPECT_EQ(seen.header("Content-Length"), cases[i].contentLength);
    }
}

TEST_F(WireTest, QueryAndPathEncoding) {
    server.route("GET", "/search", Answer{});
    // The route is registered in its encoded form, the same text the request target must have.
    server.route("GET", "/v1/channels/c%2F1/reactions/%F0%9F%91%8D", Answer{});
    // Each value holds characters that mean something in a query. A bare + could be read as a
    // space, and a bare & or = would split the value, so these must go out as %2B, %26 and %3D,
    // and the space as %20.
    run(client->get("/search", {{"q", "C++"}, {"tag", "a&b=c"}, {"sp", "x y"}}));
    // The path mixes a part that is already encoded with one encoded here. The four UTF-8 bytes of
    // the emoji become %F0%9F%91%8D, and the %2F must pass through untouched: encoded again it
    // would be %252F, decoded it would be a slash and add a path segment.
    run(client->get(QStringLiteral("/v1/channels/c%2F1/reactions/") +
                    QString::fromLatin1(encodeComponent(QString::fromUtf8("\xF0\x9F\x91\x8D")))));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).target, "/search?q=C%2B%2B&tag=a%26b%3Dc&sp=x%20y");
    // Reads the value back as a server would: the first pair is q=C%2B%2B, its last part C%2B%2B,
    // which decodes to C++.
    EXPECT_EQ(QUrl::fromPercentEncoding(server.requests().at(0).query.split('&').first().split('=').last()), "C++");
    EXPECT_EQ(server.requests().at(1).target, "/v1/channels/c%2F1/reactions/%F0%9F%91%8D");
}

TEST_F(WireTest, BodyKinds) {
    server.route("POST", "/b", Answer{});
    server.route("PUT", "/b", Answer{});

    RequestOptions raw;
    raw.method = "PUT";
    raw.path = "/b";
    // The length is given because the first byte is zero: read as a C string, this literal would
    // be empty. The six bytes are 00, 01, FF, p, c and m.
    raw.body = RequestBody::bytes(QByteArray("\x00\x01\xFFpcm", 6));
    run(client->request(raw));

    RequestOptions form;
    form.method = "POST";
    form.path = "/b";
    form.body = RequestBody::form({{"a", "1 2"}, {"b", "C++"}});
    run(client->request(form));

    run(client->post("/b")); // a bodiless POST still says how long its body is

    RequestOptions emptyObject;
    emptyObject.method = "POST";
    emptyObject.path = "/b";
    // An empty object is still a body and goes out as two characters, unlike the request before
    // it, which has none.
    emptyObject.body = RequestBody::json(boost::json::object{});
    run(client->request(emptyObject));

    // The list follows the sending order: raw bytes, form, no body, empty object.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].body, QByteArray("\x00\x01\xFFpcm", 6));
    EXPECT_EQ(seen[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(seen[1].body, "a=1%202&b=C%2B%2B");
    EXPECT_EQ(seen[1].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[2].header("Content-Length"), "0");
    EXPECT_TRUE(seen[2].body.isEmpty());
    EXPECT_EQ(seen[3].body, "{}");
}

TEST_F(WireTest, AnswerDecodingFollowsTheResponseType) {
    server.route("GET", "/json", Answer::json(200, R"({"b":1,"a":[true]})"));
    server.route("GET", "/notjson", Answer::text(200, "INVALID_TOKEN_PAYLOAD"));
    server.route("GET", "/empty", Answer{.status = 204});
    server.route("GET", "/html", Answer::text(200, "<p>hi</p>", "text/html; charset=utf-8"));
    // The explicit length of 5 keeps the trailing zero byte, which must survive to rawBody.
    server.route("GET", "/bin", Answer{.body = QByteArray("\x89PNG\x00", 5)});
    // Numbers at the edges of a double: a zero whose exponent is out of range, the largest finite
    // value and the largest subnormal. A reader that overflows on the exponent or rounds loosely
    // gets at least one of them wrong.
    server.route("GET", "/numbers", Answer::json(200, "[0e309, 1.7976931348623158e308, 2.2250738585072011e-308]"));

    EXPECT_EQ(json(run(client->get("/json")).data), R"({"b":1,"a":[true]})");
    // Numbers read exactly, as everywhere the client reads JSON.
    const boost::json::array numbers = run(client->get("/numbers")).data.as_array();
    // Guards the three index reads below.
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_EQ(numbers[0].as_double(), 0.0);
    EXPECT_EQ(numbers[1].as_double(), std::numeric_limits<double>::max());
    // The hexadecimal form states the exact bits, with all 52 fraction bits set, so the check does
    // not depend on how a decimal literal is rounded.
    EXPECT_EQ(numbers[2].as_double(), 0x0.fffffffffffffp-1022);
    // With the default response type, text that is not JSON is no failure: data becomes a string
    // holding it. The outer quotes come from the json helper writing that string.
    EXPECT_EQ(json(run(client->get("/notjson")).data), R"("INVALID_TOKEN_PAYLOAD")");
    // A 204 without a body gives null data rather than a parse error.
    EXPECT_TRUE(run(client->get("/empty")).data.is_null());

    RequestOptions plain;
    plain.path = "/html";
    // For plain, the text is handed over as a string without trying to read it as JSON.
    plain.responseType = ResponseType::plain;
    const Response html = run(client->request(plain));
    EXPECT_EQ(json(html.data), R"("<p>hi</p>")");
    EXPECT_EQ(html.headers.value("content-type"), "text/html; charset=utf-8");

    RequestOptions bytes;
    bytes.path = "/bin";
    bytes.responseType = ResponseType::bytes;
    const Response bin = run(client->request(bytes));
    EXPECT_EQ(bin.rawBody, QByteArray("\x89PNG\x00", 5));
    // For bytes, the content is found in rawBody alone and data stays null.
    EXPECT_TRUE(bin.data.is_null());
}

TEST_F(WireTest, OwnUserAgentClientWithoutInterceptors) {
    server.route("GET", "/page", Answer::text(200, "<html></html>", "text/html"));
    // Built apart from the fixture's client and without a base address, so the call below has to
    // pass a full one.
    HttpClient preview(BaseOptions{.connectTimeout = 5s,
                                   .receiveTimeout = 5s,
                                   .headers = {{"User-Agent", "Mozilla/5.0 (compatible; VelmoraLinkPreview/1.0)"}},
                                   .responseType = ResponseType::plain});
    const Response r = run(preview.get(server.baseUrl() + "/page"));
    EXPECT_EQ(r.text(), "<html></html>");
    EXPECT_EQ(server.requests().first().header("User-Agent"), "Mozilla/5.0 (compatible; VelmoraLinkPreview/1.0)");
    EXPECT_FALSE(server.requests().first().header("Authorization").has_value());
}

TEST_F(WireTest, CustomStatusAcceptance) {
    server.route("GET", "/gone", Answer::json(410, R"({"error":"GONE"})"));
    RequestOptions o;
    o.path = "/gone";
    // Replaces the default check for this request: 410 is below 500, so the call returns a
    // Response where it would otherwise fail with badResponse.
    o.validateStatus = [](int s) { return s < 500; };
    EXPECT_EQ(run(client->request(o)).statusCode, 410);
}

TEST_F(WireTest, SameSchemeRedirectIsFollowedOtherSchemesAreRefused) {
    server.route("GET", "/old", Answer{.status = 302, .headers = {{"Location", "/new"}}});
    server.route("GET", "/new", Answer::json(200, R"({"at":"new"})"));
    server.route("GET", "/to-file", Answer{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});
    // The target names a port where no answer is expected, so only a refusal made before
    // connecting can give the badResponse checked below.
    server.route("GET", "/to-https", Answer{.status = 301, .headers = {{"Location", "https://127.0.0.1:1/elsewhere"}}});

    EXPECT_EQ(json(run(client->get("/old")).data), R"({"at":"new"})");
    for (const char* path : {"/to-file", "/to-https"}) {
        const HttpError e = failureOf(client->get(path));
        EXPECT_EQ(e.kind(), ErrorKind::badResponse) << path;
        // The error carries the 3xx answer itself, so a caller can still see the status that was
        // not followed.
        ASSERT_TRUE(e.response().has_value());
        EXPECT_GE(e.response()->statusCode, 301);
    }
    // Each address exactly once: neither the redirected request nor a refused hop goes out twice.
    QByteArrayList paths;
    for (const auto& seen : server.requests()) {
        paths << seen.path;
    }
    // Four requests from three calls: only /old led to a second one.
    EXPECT_EQ(paths, (QByteArrayList{"/old", "/new", "/to-file", "/to-https"}));
}

TEST_F(WireTest, RedirectedRequestsKeepOrDropTheirMethodAndBodyByStatus) {
    // Built once, as the multipart case takes it over into its RequestBody.
    FormData form;
    form.addField("title", "notes");
    form.addFile("file", MultipartFile::fromBytes("hello bytes", "a.txt", "text/plain"));
    // One redirect from /here to /there, with the method and body the second request must have.
    struct Case {
        QByteArray method;
        RequestBody body;
        int status;
        QByteArray location; // "{base}" stands for the server's own origin
        QByteArray methodThere;
        bool bodyKept;
    };
    // 301, 302 and 303 turn POST and DELETE into GET and drop the body, while HEAD stays HEAD. 307
    // and 308 repeat both method and body. The locations also vary between an absolute path, a
    // full address and a relative one: "there" resolved against /here gives /there.
    const QList<Case> cases = {
        {"POST", RequestBody::json(boost::json::object{{"a", 1}}), 303, "/there", "GET", false},
        {"POST", RequestBody::form({{"a", "1"}}), 302, "{base}/there", "GET", false},
        {"DELETE", RequestBody{}, 301, "there", "GET", false},
        {"HEAD", RequestBody{}, 302, "/there", "HEAD", false},
        {"POST", RequestBody::json(boost::json::object{{"a", 1}}), 307, "/there", "POST", true},
        {"PUT", RequestBody::bytes("raw"), 308, "{base}/there", "PUT", true},
        {"POST", RequestBody::multipart(form), 307, "/there", "POST", true},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString label = QStringLiteral("case %1: %2 %3").arg(i).arg(QString::fromLatin1(c.method)).arg(c.status);
        // The count of two below is per case, so earlier recordings have to go first.
        server.clear();
        QByteArray location = c.location;
        // The server's address is known only at run time, so the table holds a placeholder.
        // Locations without it are left as they are.
        location.replace("{base}", server.baseUrl().toLatin1());
        server.route(c.method, "/here", Answer{.status = c.status, .headers = {{"Location", location}}});
        // Registered for the expected method only, so arriving with another method does not match
        // this route.
        server.route(c.methodThere, "/there", Answer{.status = 200});

        RequestOptions o;
        o.method = c.method;
        o.path = "/here";
        o.body = c.body;
        const Response r = run(client->request(o));
        EXPECT_EQ(r.statusCode, 200) << label.toStdString();
        // realUri is where the answer came from after the redirect, not the address that was asked
        // for.
        EXPECT_EQ(r.realUri.path(), "/there") << label.toStdString();

        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 2) << label.toStdString();
        EXPECT_EQ(seen[0].method + ' ' + seen[0].path, c.method + " /here") << label.toStdString();
        EXPECT_EQ(seen[1].method + ' ' + seen[1].path, c.methodThere + " /there") << label.toStdString();
        if (c.bodyKept) {
            // Checked first, since two empty bodies would also pass the comparison that follows.
            EXPECT_FALSE(seen[1].body.isEmpty()) << label.toStdString();
            EXPECT_EQ(seen[1].body, seen[0].body) << label.toStdString();
            // For multipart this matters beyond the type: the boundary is part of Content-Type,
            // and a repeated body can be read only with the boundary it was written with.
            EXPECT_EQ(seen[1].header("Content-Type"), seen[0].header("Content-Type")) << label.toStdString();
        } else {
            EXPECT_TRUE(seen[1].body.isEmpty()) << label.toStdString();
            // A GET made from a POST must not go on describing a body it no longer has.
            EXPECT_FALSE(seen[1].header("Content-Type").has_value()) << label.toStdString();
        }
    }
}

// Two ports on 127.0.0.1 are two origins.
TEST_F(WireTest, CredentialsAndBodiesStayWithTheirOrigin) {
    vl::test::TestHttpServer other;
    ASSERT_TRUE(other.listen());
    const QByteArray otherBase = other.baseUrl().toLatin1();
    const QByteArray ownBase = server.baseUrl().toLatin1();
    // One redirect with the outcome expected for credentials and body. When refused is true,
    // credentialsThere plays no part, as the loop moves on before reading it.
    struct Case {
        QByteArray method;
        RequestBody body;
        int status;
        QByteArray location;
        bool credentialsThere; // Authorization, Cookie and Proxy-Authorization reach the last hop
        bool refused;          // the hop would carry the body elsewhere: nothing goes out there
    };
    // Whether a hop to the other origin is allowed depends on what it would carry. A POST with a
    // body goes there after 302, because it has become a GET without one, but is refused after
    // 307, which would repeat the password. A POST without a body may follow 307, having nothing
    // to give away.
    const QList<Case> cases = {
        {"GET", RequestBody{}, 302, otherBase + "/there", false, false},
        {"GET", RequestBody{}, 307, otherBase + "/there", false, false},
        {"POST", RequestBody::json(boost::json::object{{"password", "p1"}}), 302, otherBase + "/there", false, false},
        {"POST", RequestBody::json(boost::json::object{{"password", "p1"}}), 307, otherBase + "/there", false, true},
        {"PUT", RequestBody::bytes("secret"), 308, otherBase + "/there", false, true},
        {"POST", RequestBody{}, 307, otherBase + "/there", false, false},
        // Same origin, absolute or relative: everything is kept.
        {"POST", RequestBody::json(boost::json::object{{"password", "p1"}}), 307, ownBase + "/there", true, false},
        {"GET", RequestBody{}, 302, "/there", true, false},
        // Away and back: the credentials do not come back with the request.
        {"GET", RequestBody{}, 302, otherBase + "/back", false, false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string label = QStringLiteral("case %1: %2 %3 to %4")
                                      .arg(i)
                                      .arg(QString::fromLatin1(c.method))
                                      .arg(c.status)
                                      .arg(QString::fromLatin1(c.location))
                                      .toStdString();
        server.clear();
        other.clear();
        server.route(c.method, "/here", Answer{.status = c.status, .headers = {{"Location", c.location}}});
        // Enough for this table, where 302 is used with GET and POST and the other statuses keep
        // the method. A HEAD case with 302 would need its own rule here.
        const QByteArray methodThere = c.status == 302 ? QByteArray("GET") : c.method;
        // Both servers answer /there, so a request that ends at the wrong origin is recorded and
        // found instead of failing with a missing route.
        server.route(methodThere, "/there", Answer{});
        other.route(methodThere, "/there", Answer{});
        // The way back for the last case: own /here, other /back, own /there. The final hop is at
        // the first origin again, yet must arrive without credentials.
        other.route("GET", "/back", Answer{.status = 302, .headers = {{"Location", ownBase + "/there"}}});

        RequestOptions o;
        o.method = c.method;
        o.path = "/here";
        o.body = c.body;
        o.headers.set("Authorization", "Bearer t1");
        o.headers.set("Cookie", "refreshToken=r1");
        o.headers.set("Proxy-Authorization", "Basic cDpx");
        // The counterpart to the three credentials above: an ordinary field that must reach the
        // last hop wherever that is.
        o.headers.set("X-Client-Platform", "desktop");

        QList<vl::test::RecordedRequest> hops;
        if (c.refused) {
            const HttpError e = failureOf(client->request(o));
            EXPECT_EQ(e.kind(), ErrorKind::badResponse) << label;
            ASSERT_TRUE(e.response().has_value()) << label;
            // The failure shows the redirect's own status, as nothing was fetched from its target.
            EXPECT_EQ(e.response()->statusCode, c.status) << label;
            EXPECT_TRUE(other.requests().isEmpty()) << label;
            // There is no last hop to look at for a refused redirect.
            continue;
        }
        EXPECT_EQ(run(client->request(o)).statusCode, 200) << label;
        // Own requests first, then the other server's, so this is not the order in time. The first
        // entry is still /here, because each case starts at the own server.
        QList<vl::test::RecordedRequest> seen = server.requests();
        seen += other.requests();
        ASSERT_GE(seen.size(), 2) << label;
        // Just one hop per case has this path, so the search finds the last one on whichever
        // server it landed.
        const auto last = std::find_if(seen.begin(), seen.end(),
                                       [](const vl::test::RecordedRequest& r) { return r.path == "/there"; });
        ASSERT_NE(last, seen.end()) << label;
        for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization"}) {
            EXPECT_EQ(last->header(name).has_value(), c.credentialsThere) << label << ' ' << name;
        }
        EXPECT_EQ(last->header("X-Client-Platform"), "desktop") << label;
        // Refused cases have already left the loop, so this covers the 307 that stays at its own
        // origin.
        if (c.status == 307 && !c.body.isEmpty()) {
            EXPECT_EQ(last->body, seen.first().body) << label;
        }
    }
}

TEST_F(WireTest, RedirectLoopEndsWithAnError) {
    server.route("GET", "/loop", Answer{.status = 302, .headers = {{"Location", "/loop"}}});
    const HttpError e = failureOf(client->get("/loop"));
    // Unlike a refused redirect, running out of hops gives no badResponse and no answer to read.
    EXPECT_EQ(e.kind(), ErrorKind::unknown);
    EXPECT_FALSE(e.response().has_value());
    EXPECT_EQ(server.requests().size(), 51); // the first request and 50 redirects
}

TEST_F(WireTest, OnlyHttpAndHttpsLeaveTheProcess) {
    for (const char* address : {"file:///etc/passwd", "qrc:/index.html", "data:text/plain,hi", "ftp://127.0.0.1/x"}) {
        // A client without a base address, so the string is taken as the full address.
        HttpClient bare;
        const HttpError e = failureOf(bare.get(QString::fromLatin1(address)));
        // Fails without a response: the scheme is turned down instead of being opened, even for
        // file and qrc addresses that Qt itself could read.
        EXPECT_EQ(e.kind(), ErrorKind::unknown) << address;
        EXPECT_FALSE(e.response().has_value());
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace vl::kit::http::testing
