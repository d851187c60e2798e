#pragma once
// Helpers shared by the service client tests: a client on a loopback test server and an independent
// multipart parser (python's email package).

#include <gtest/gtest.h>

#include "kit/http/http_client.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

namespace vl::test {

// Awaits a task for its side effects only; the task is bound to a parameter before any co_await.
template <class T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await std::move(task);
}

inline std::unique_ptr<kit::http::HttpClient> clientFor(const TestHttpServer& server) {
    kit::http::BaseOptions base;
    base.baseUrl = server.baseUrl();
    base.responseType = kit::http::ResponseType::json;
    base.connectTimeout = std::chrono::seconds(5);
    base.receiveTimeout = std::chrono::seconds(5);
    return std::make_unique<kit::http::HttpClient>(base);
}

inline bool havePython() { return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(); }

// The parts of a recorded multipart body: name, filename, content_type, size, sha256 and text values.
inline std::optional<boost::json::value> parseMultipart(const RecordedRequest& request) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("body.bin"));
    QFile body(path);
    if (!body.open(QIODevice::WriteOnly) || body.write(request.body) != request.body.size()) {
        ADD_FAILURE() << "cannot write the body";
        return std::nullopt;
    }
    body.close();
    QProcess p;
    p.start(
        QStandardPaths::findExecutable(QStringLiteral("python3")),
        {QStringLiteral(VL_MULTIPART_PARSER), QString::fromLatin1(request.header("Content-Type").value_or("")), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "multipart parser failed: " << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    boost::system::error_code ec;
    auto parsed = boost::json::parse(p.readAllStandardOutput().toStdString(), ec);
    if (ec)
        return std::nullopt;
    return parsed;
}

} // namespace vl::test
