#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace vl::kit::http {
class HttpError;
} // namespace vl::kit::http

namespace vl {

enum class TorvelToolErrorKind { network, timeout, http, server, refused };

// "TorvelToolErrorKind.network" and so on.
QString toString(TorvelToolErrorKind kind);

// Every failure of the tool service client, classed for the tool runner.
class TorvelToolException : public std::exception {
public:
    explicit TorvelToolException(TorvelToolErrorKind kind, std::optional<int> status = std::nullopt,
                                 std::optional<QString> code = std::nullopt,
                                 std::optional<QString> message = std::nullopt,
                                 std::optional<QString> path = std::nullopt);

    // Classes an HTTP client failure by its kind and, when an answer came, by its status and "error" object.
    static TorvelToolException from(const kit::http::HttpError& error);

    TorvelToolErrorKind kind() const { return kind_; }
    const std::optional<int>& status() const { return status_; }
    const std::optional<QString>& code() const { return code_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& path() const { return path_; }

    // "TorvelToolException(TorvelToolErrorKind.http, 404, null)"
    QString toString() const;
    const char* what() const noexcept override { return text_.constData(); }

private:
    TorvelToolErrorKind kind_;
    std::optional<int> status_;
    std::optional<QString> code_;
    std::optional<QString> message_;
    std::optional<QString> path_;
    QByteArray text_;
};

} // namespace vl
