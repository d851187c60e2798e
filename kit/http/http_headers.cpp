/*
 * Keeps header fields in a plain list searched from the front, so order and repeated names
 * survive. Only add() can put a second field of the same name beside the first; set(), and merge()
 * and the list constructor through it, leave one.
 */
#include "kit/http/http_headers.h"

namespace vl::kit::http {
namespace {

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
    for (const auto& f : fields) {
        set(f.first, f.second);
    }
}

void HttpHeaders::set(const QByteArray& name, const QByteArray& value) {
    bool placed = false;
    // With A:1, B:2, a:3, setting "a" to 9 leaves a:9, B:2: the first match takes the new spelling
    // too, later ones go. Erasing already yields the next position.
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (!sameName(it->first, name)) {
            ++it;
        } else if (!placed) {
            it->first = name;
            it->second = value;
            placed = true;
            ++it;
        } else {
            it = fields_.erase(it);
        }
    }
    if (!placed) {
        fields_.append({name, value});
    }
}

void HttpHeaders::add(const QByteArray& name, const QByteArray& value) { fields_.append({name, value}); }

void HttpHeaders::remove(const QByteArray& name) {
    fields_.removeIf([&](const Field& f) { return sameName(f.first, name); });
}

// A field with an empty value still counts as present.
bool HttpHeaders::contains(const QByteArray& name) const { return value(name).has_value(); }

std::optional<QByteArray> HttpHeaders::value(const QByteArray& name) const {
    for (const auto& f : fields_) {
        if (sameName(f.first, name)) {
            return f.second;
        }
    }
    return std::nullopt;
}

QList<QByteArray> HttpHeaders::values(const QByteArray& name) const {
    QList<QByteArray> out;
    for (const auto& f : fields_) {
        if (sameName(f.first, name)) {
            out.append(f.second);
        }
    }
    return out;
}

void HttpHeaders::merge(const HttpHeaders& other) {
    // If `other` repeats a name, its last value wins.
    for (const auto& f : other.fields_) {
        set(f.first, f.second);
    }
}

} // namespace vl::kit::http
