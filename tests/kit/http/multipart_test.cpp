/*
 * Sends multipart forms through the HTTP client to a scripted local server, then checks what
 * arrived by handing the recorded body to a separate python process. The fixture builds a large
 * binary file in a temporary directory; the tests attach it by path and compare SHA-256 digests,
 * so the contents never have to travel through the parser's JSON output. The same directory holds
 * the recorded body while it is parsed. Without python3 the fixture skips its tests.
 */
#include "http_test_support.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <boost/json/parse.hpp>

namespace vl::kit::http::testing {
namespace {

using vl::test::Answer;

// Parses a recorded multipart body with an independent parser (python's email package).
std::optional<boost::json::value> parseMultipart(const vl::test::RecordedRequest& request, const QTemporaryDir& dir) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString bodyPath = dir.filePath(QStringLiteral("body.bin"));
    QFile body(bodyPath);
    // WriteOnly truncates, so a second call in one test leaves nothing of an earlier body behind.
    // A short write counts as a failure here, or the parser would be blamed for a cut body.
    if (python.isEmpty() || !body.open(QIODevice::WriteOnly) || body.write(request.body) != request.body.size()) {
        ADD_FAILURE() << "cannot run the multipart parser";
        return std::nullopt;
    }
    // Closing flushes the buffered bytes; the child process opens the file by path and could
    // otherwise read only part of it.
    body.close();
    QProcess p;
    p.start(python,
            {QStringLiteral(VL_MULTIPART_PARSER), QString::fromLatin1(*request.header("Content-Type")), bodyPath});
    // waitForFinished is also false when the process never started, so this covers a failed start,
    // a run past 60 seconds and a parser that reports an error.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "multipart parser failed: " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    const QByteArray out = p.readAllStandardOutput();
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(out.toStdString(), ec);
    if (ec) {
        ADD_FAILURE() << "unexpected parser output: " << out.toStdString();
        return std::nullopt;
    }
    return parsed;
}

// Gives lower-case hex, the form in which the parser's digests are compared.
std::string sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

class MultipartTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
            GTEST_SKIP() << "python3 is not available";
        }
        // Binary content with CR LF and boundary-like lines in it.
        for (int i = 0; i < 300000; ++i) {
            // The i / 7 term shifts the pattern between blocks of 256: i = 0 gives 0, while i =
            // 256 gives (7936 + 36) & 0xFF = 36. A block lost or swapped therefore changes the
            // digest.
            fileBytes.append(static_cast<char>((i * 31 + i / 7) & 0xFF));
        }
        fileBytes.insert(1000, "\r\n--boundary\r\n");
        // The name on disk differs from the names the tests send, so a part that took its filename
        // from the path would be noticed.
        filePath = dir.filePath(QStringLiteral("photo on disk.jpg"));
        QFile f(filePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fileBytes);
    }

    QTemporaryDir dir;
    QByteArray fileBytes;
    QString filePath;
};

TEST_F(MultipartTest, FieldsAndFilesSurviveAnIndependentParser) {
    server.route("POST", "/v1/channels/c1/files", Answer::json(200, R"({"data":{}})"));
    FormData form;
    form.addField("clientMsgId", "m-1");
    form.addField("fileName", QString::fromUtf8("보고서 \"final\".pdf"));
    form.addFile("file", MultipartFile::fromPath(filePath, QString::fromUtf8("보고서.pdf"), "application/pdf"));
    // The explicit length 8 keeps the zero byte and the text after it; without it the array would
    // end after three bytes.
    form.addFile("photo", MultipartFile::fromBytes(QByteArray("\xFF\xD8\xFF\x00jpeg", 8), "photo.jpg", "image/jpeg"));
    run(client->post("/v1/channels/c1/files", RequestBody::multipart(form)));

    ASSERT_EQ(server.requests().size(), 1);
    const auto& seen = server.requests().first();
    EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; boundary=" + form.boundary());
    const auto parts = parseMultipart(seen, dir);
    ASSERT_TRUE(parts.has_value());
    const auto& list = parts->as_array();
    // Asserted rather than expected, since the indexing below needs four parts; they must come in
    // the order they were added.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].at("name"), "clientMsgId");
    EXPECT_EQ(list[0].at("value"), "m-1");
    EXPECT_EQ(list[1].at("name"), "fileName");
    EXPECT_EQ(list[1].at("value"), "보고서 \"final\".pdf");
    EXPECT_EQ(list[2].at("name"), "file");
    EXPECT_EQ(list[2].at("filename"), "보고서.pdf");
    EXPECT_EQ(list[2].at("content_type"), "application/pdf");
    EXPECT_EQ(list[2].at("size").to_number<qint64>(), fileBytes.size());
    EXPECT_EQ(list[2].at("sha256").as_string(), sha256(fileBytes).c_str());
    EXPECT_EQ(list[3].at("filename"), "photo.jpg");
    EXPECT_EQ(list[3].at("content_type"), "image/jpeg");
    EXPECT_EQ(list[3].at("sha256").as_string(), sha256(QByteArray("\xFF\xD8\xFF\x00jpeg", 8)).c_str());
}

TEST_F(MultipartTest, AResendSendsTheSameFormAgain) {
    // Answers a first failure by sending a marked copy of the request. The mark travels in extra,
    // so a second failure is passed on instead of being retried without end.
    struct Resend : Interceptor {
        QCoro::Task<ErrorStep> onError(HttpError e, HttpClient& client) override {
            if (e.request().extra.value("_retried").toBool()) {
                co_return ErrorStep::next(std::move(e));
            }
            RequestOptions again = e.request().copy();
            again.extra.insert("_retried", true);
            co_return ErrorStep::resolve(co_await client.request(std::move(again)));
        }
    };
    client->addInterceptor(std::make_shared<Resend>());
    server.route("PUT", "/api/profile", QList<Answer>{Answer::json(401, "{}"), Answer::json(200, R"({"userId":1})")});
    FormData form;
    form.addFile("image", MultipartFile::fromPath(filePath, "me.jpg", "image/jpeg"));
    RequestOptions o;
    o.method = "PUT";
    o.path = "/api/profile";
    o.body = RequestBody::multipart(form);
    run(client->request(o));

    ASSERT_EQ(server.requests().size(), 2);
    // Byte equality includes the boundary, so the resend must reuse it and read the file from its
    // start again.
    EXPECT_EQ(server.requests().at(0).body, server.requests().at(1).body);
    const auto parts = parseMultipart(server.requests().at(1), dir);
    ASSERT_TRUE(parts.has_value());
    // Two equally truncated bodies would pass the comparison above; the digest shows that the
    // resent file is whole.
    EXPECT_EQ(parts->as_array().at(0).at("sha256").as_string(), sha256(fileBytes).c_str());
}

TEST_F(MultipartTest, UnreadableFileFailsBeforeSending) {
    FormData form;
    // Naming a missing file does not fail here; the error is expected from the post, before the
    // server has seen a request.
    form.addFile("image", MultipartFile::fromPath(dir.filePath("missing.jpg")));
    const HttpError e = failureOf(client->post("/api/profile", RequestBody::multipart(form)));
    EXPECT_EQ(e.kind(), ErrorKind::unknown);
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace vl::kit::http::testing
