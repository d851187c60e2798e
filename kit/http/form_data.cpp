/*
 * Keeps a multipart form as plain data and turns it into a fresh Qt body for each send. Fields and
 * files gather in one list in call order; build() walks it, opens the disk files and makes one
 * part per entry. The boundary is drawn once in the constructor and copied along with the form, so
 * the contentType() header matches every body built from it, resends included.
 */
#include "kit/http/form_data.h"

#include "kit/http/once_body.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QRandomGenerator>

#include <stdexcept>

namespace vl::kit::http {
namespace {

// Quotes a name for Content-Disposition: '"', CR and LF would end the value or the header
// line early, so they are escaped the way browsers do.
QByteArray quoted(const QString& value) {
    QByteArray out = value.toUtf8();
    out.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + out + '"';
}

// Turns CR and LF into a space each, so a value cannot start a header line of its own.
QByteArray singleLine(const QByteArray& value) {
    QByteArray out = value;
    out.replace('\r', ' ').replace('\n', ' ');
    return out;
}

} // namespace

MultipartFile MultipartFile::fromPath(const QString& path, std::optional<QString> fileName, QByteArray contentType) {
    MultipartFile f;
    f.source_ = path;
    // Without a given name the last path component is used: "/tmp/a.png" is sent as "a.png". A
    // given but empty name is kept.
    f.fileName_ = fileName ? *fileName : QFileInfo(path).fileName();
    f.contentType_ = std::move(contentType);
    return f;
}

MultipartFile MultipartFile::fromBytes(QByteArray bytes, QString fileName, QByteArray contentType) {
    MultipartFile f;
    f.source_ = std::move(bytes);
    f.fileName_ = std::move(fileName);
    f.contentType_ = std::move(contentType);
    return f;
}

MultipartFile& MultipartFile::setHeaders(HttpHeaders headers) {
    headers_ = std::move(headers);
    return *this;
}

qint64 MultipartFile::length() const {
    if (const auto* bytes = std::get_if<QByteArray>(&source_)) {
        return bytes->size();
    }
    // Asks the disk on every call, so the size can differ from what a later build() streams.
    QFileInfo info(std::get<QString>(source_));
    return info.isFile() && info.isReadable() ? info.size() : -1;
}

const QString& MultipartFile::path() const {
    // Static because the result is a reference, and in-memory bytes have no path to refer to.
    static const QString none;
    const auto* p = std::get_if<QString>(&source_);
    return p ? *p : none;
}

const QByteArray& MultipartFile::bytes() const {
    static const QByteArray none;
    const auto* b = std::get_if<QByteArray>(&source_);
    return b ? *b : none;
}

FormData::FormData() {
    // 16 random bytes: a boundary that no file's content will contain by chance.
    QByteArray random(16, Qt::Uninitialized);
    // Counts 32-bit words, so 4 fill the 16 bytes. In hex they make 32 characters, 44 with the
    // prefix, within the 70 that MIME allows.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), 4);
    boundary_ = "----velmora-" + random.toHex();
}

FormData& FormData::addField(const QString& name, const QString& value) {
    entries_.append({name, value});
    return *this;
}

FormData& FormData::addFile(const QString& name, MultipartFile file) {
    entries_.append({name, std::move(file)});
    return *this;
}

QByteArray FormData::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

FormData FormData::clone() const { return *this; }

QHttpMultiPart* FormData::build(QObject* parent, bool once) const {
    // Owned here until the end: when a file fails to open, the throw also deletes the devices made
    // so far, which are its children.
    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    multi->setBoundary(boundary_);
    for (const auto& entry : entries_) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=" + quoted(entry.name);
        if (const auto* text = std::get_if<QString>(&entry.value)) {
            part.setRawHeader("Content-Disposition", disposition);
            if (once)
                part.setBodyDevice(new OnceBody(text->toUtf8(), multi.get()));
            else
                part.setBody(text->toUtf8());
        } else {
            const auto& file = std::get<MultipartFile>(entry.value);
            disposition += "; filename=" + quoted(file.fileName());
            part.setRawHeader("Content-Disposition", disposition);
            part.setRawHeader("Content-Type", singleLine(file.contentType()));
            // setRawHeader replaces, so an extra field named like one set above overrides it.
            for (const auto& [name, value] : file.headers().fields()) {
                part.setRawHeader(singleLine(name), singleLine(value));
            }
            QIODevice* device = nullptr;
            if (file.isOnDisk()) {
                auto* f = new QFile(file.path(), multi.get());
                if (!f->open(QIODevice::ReadOnly)) {
                    throw std::runtime_error("cannot open the file of form part \"" + entry.name.toStdString() +
                                             "\": " + f->errorString().toStdString());
                }
                device = f;
            } else {
                auto* buffer = new QBuffer(multi.get());
                buffer->setData(file.bytes());
                buffer->open(QIODevice::ReadOnly);
                device = buffer;
            }
            // The part does not own its device; the parent keeps it alive as long as the
            // multipart.
            part.setBodyDevice(once ? new OnceBody(device, multi.get()) : device);
        }
        multi->append(part);
    }
    // Attached only once all parts exist, so a failed build leaves nothing under the parent. With
    // a null parent the caller owns the result.
    multi->setParent(parent);
    return multi.release();
}

} // namespace vl::kit::http
