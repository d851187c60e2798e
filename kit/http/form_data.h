#pragma once

#include "kit/http/http_headers.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

class QHttpMultiPart;
class QObject;

namespace vl::kit::http {

// One file part of a multipart form. It describes where the bytes come from rather than holding
// an open stream, so the same part can be sent again: a file on disk is opened anew and streamed
// for every send, in-memory bytes are shared, never copied.
class MultipartFile {
public:
    static MultipartFile fromPath(const QString& path, std::optional<QString> fileName = std::nullopt,
                                  QByteArray contentType = "application/octet-stream");
    static MultipartFile fromBytes(QByteArray bytes, QString fileName,
                                   QByteArray contentType = "application/octet-stream");

    const QString& fileName() const { return fileName_; }
    const QByteArray& contentType() const { return contentType_; }
    // Extra part headers besides Content-Disposition and Content-Type.
    const HttpHeaders& headers() const { return headers_; }
    MultipartFile& setHeaders(HttpHeaders headers);
    // Bytes that one send will stream; -1 when a file on disk cannot be read.
    qint64 length() const;
    bool isOnDisk() const { return std::holds_alternative<QString>(source_); }
    const QString& path() const;
    const QByteArray& bytes() const;

private:
    MultipartFile() = default;

    std::variant<QString, QByteArray> source_;
    QString fileName_;
    QByteArray contentType_;
    HttpHeaders headers_;
};

// A multipart/form-data body: text fields and file parts in order, with a boundary fixed at
// creation so that a resent copy is byte for byte the same form.
class FormData {
public:
    FormData();

    FormData& addField(const QString& name, const QString& value);
    FormData& addFile(const QString& name, MultipartFile file);

    const QByteArray& boundary() const { return boundary_; }
    QByteArray contentType() const;

    struct Entry {
        QString name;
        std::variant<QString, MultipartFile> value;
    };
    const QList<Entry>& entries() const { return entries_; }

    // A copy with the same boundary, fields and file sources, ready to be sent again.
    FormData clone() const;

    // Builds the streamed body for one send. Throws std::runtime_error when a file part cannot
    // be opened; files are opened here, not earlier, so a resend reads them afresh. With `once`, every part
    // is read only once, so the network layer cannot send the form a second time by itself (OnceBody).
    QHttpMultiPart* build(QObject* parent, bool once = false) const;

private:
    QByteArray boundary_;
    QList<Entry> entries_;
};

} // namespace vl::kit::http
