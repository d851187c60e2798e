#include "kit/http/once_body.h"

#include <algorithm>
#include <cstring>

namespace vl::kit::http {

OnceBody::OnceBody(QByteArray bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes)) {
    // Unbuffered: pos() is where readData reads.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

OnceBody::OnceBody(QIODevice* source, QObject* parent) : QIODevice(parent), source_(source), start_(source->pos()) {
    source_->setParent(this);
    // Unbuffered: pos() is where readData reads.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 OnceBody::size() const { return source_ ? source_->size() - start_ : bytes_.size(); }

// QIODevice::reset() comes here. Never back before an answer: that would hand the same bytes out twice.
bool OnceBody::seek(qint64 pos) {
    if (pos != this->pos() && !answered_)
        return false;
    if (source_ && !source_->seek(start_ + pos))
        return false;
    return QIODevice::seek(pos);
}

qint64 OnceBody::readData(char* data, qint64 maxSize) {
    if (source_)
        return source_->read(data, maxSize);
    const qint64 left = bytes_.size() - pos();
    const qint64 n = std::min(maxSize, std::max<qint64>(0, left));
    if (n > 0)
        std::memcpy(data, bytes_.constData() + pos(), std::size_t(n));
    return n;
}

} // namespace vl::kit::http
