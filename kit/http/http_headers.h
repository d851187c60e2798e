#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace vl::kit::http {

// Header fields in the order they were set; names compare without regard to letter case,
// as HTTP requires, but keep the spelling the caller chose.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);
    // Takes the fields as they stand (sharing the list, as Qt's lists share).
    explicit HttpHeaders(QList<Field> fields) : fields_(std::move(fields)) {}

    // Replaces every field of that name (the first keeps its place), or appends.
    void set(const QByteArray& name, const QByteArray& value);
    // Appends without replacing (for repeated answer fields such as "Set-Cookie").
    void add(const QByteArray& name, const QByteArray& value);
    void remove(const QByteArray& name);
    bool contains(const QByteArray& name) const;
    std::optional<QByteArray> value(const QByteArray& name) const;
    QList<QByteArray> values(const QByteArray& name) const;

    // Sets every field of `other`, replacing same-named fields here.
    void merge(const HttpHeaders& other);

    // Room for `count` fields in all, so that setting them allocates once.
    void reserve(qsizetype count) { fields_.reserve(count); }

    const QList<Field>& fields() const { return fields_; }
    bool isEmpty() const { return fields_.isEmpty(); }
    qsizetype size() const { return fields_.size(); }

    friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

private:
    QList<Field> fields_;
};

} // namespace vl::kit::http
