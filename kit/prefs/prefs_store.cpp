/*
 * Holds preferences as one JSON object in memory, backed by a file. Opening reads the file once,
 * and the getters then answer from memory, throwing when a value has another type. Each change
 * goes through commit, which rewrites the whole file from a changed copy before memory takes it
 * over. A process-wide store is opened on first request from the default or an overridden path; no
 * lock guards it or the values.
 */
#include "kit/prefs/prefs_store.h"

#include "kit/json/json_reader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

namespace vl::kit::prefs {
namespace {

std::string keyOf(const QString& key) { return key.toStdString(); }

// Empty means no override, so shared() uses defaultPath().
QString& sharedPathOverride() {
    static QString path;
    return path;
}

std::shared_ptr<PrefsStore>& sharedStore() {
    static std::shared_ptr<PrefsStore> store;
    return store;
}

// Being noreturn lets getInt and getDouble end with this call instead of a return.
[[noreturn]] void wrongType(const QString& key, const char* wanted) {
    throw PrefsTypeError(QStringLiteral("preference \"%1\" is not a %2").arg(key, QLatin1String(wanted)).toStdString());
}

} // namespace

// A missing or blank file gives an empty store; one that cannot be opened, or holds anything but a
// JSON object, throws PrefsError.
std::shared_ptr<PrefsStore> PrefsStore::open(const QString& filePath) {
    std::shared_ptr<PrefsStore> store(new PrefsStore(filePath));
    QFile file(filePath);
    if (!file.exists())
        return store;
    if (!file.open(QIODevice::ReadOnly))
        throw PrefsError(QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return store;
    boost::json::value parsed;
    // A parse failure leaves parsed null, so the object check below reports malformed text and a
    // wrong top-level type with the same error.
    try {
        parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const JsonDecodeError&) {}
    if (!parsed.is_object())
        throw PrefsError(QStringLiteral("%1 does not hold a preferences object").arg(filePath).toStdString());
    store->values_ = std::move(parsed.as_object());
    return store;
}

std::shared_ptr<PrefsStore> PrefsStore::openOrSetAside(const QString& filePath) {
    try {
        return open(filePath);
    } catch (const PrefsError& error) {
        // The UTC time down to milliseconds keeps names distinct, since QFile::rename refuses to
        // overwrite an existing file.
        const QString aside = filePath + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        // When even the rename fails the next write replaces the file atomically, which is still better
        // than never starting.
        const bool moved = QFile::rename(filePath, aside);
        qWarning().noquote() << "[prefs]" << error.what() << "- starting with defaults;"
                             << (moved ? QStringLiteral("kept as %1").arg(aside)
                                       : QStringLiteral("could not move it aside"));
        // Built directly rather than through open(), which would fail again if the bad file is
        // still in place.
        return std::shared_ptr<PrefsStore>(new PrefsStore(filePath));
    }
}

QString PrefsStore::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

std::shared_ptr<PrefsStore> PrefsStore::shared() {
    auto& store = sharedStore();
    if (!store) {
        const QString path = sharedPathOverride().isEmpty() ? defaultPath() : sharedPathOverride();
        store = openOrSetAside(path);
    }
    return store;
}

// The path is read only when the shared store is created, so the current one is dropped to make
// the next shared() call reopen. Holders of the old pointer keep using the old file.
void PrefsStore::setSharedPath(const QString& filePath) {
    sharedPathOverride() = filePath;
    sharedStore().reset();
}

// The pointer refers into values_, so it must not be kept across a write, which replaces that
// object. Null means the key is absent; a stored JSON null gives a non-null pointer.
const boost::json::value* PrefsStore::find(const QString& key) const { return values_.if_contains(keyOf(key)); }

bool PrefsStore::contains(const QString& key) const { return find(key) != nullptr; }

std::optional<bool> PrefsStore::getBool(const QString& key) const {
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_bool())
        wrongType(key, "bool");
    return v->get_bool();
}

std::optional<QString> PrefsStore::getString(const QString& key) const {
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "text");
    const auto& s = v->get_string();
    return toQString(std::string_view(s.data(), s.size()));
}

std::optional<qint64> PrefsStore::getInt(const QString& key) const {
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (v->is_int64())
        return v->get_int64();
    // An unsigned value counts only if it fits: 9223372036854775807 is accepted, one more is a
    // type error. Doubles are refused too, even 3.0.
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return static_cast<qint64>(v->get_uint64());
    wrongType(key, "whole number");
}

std::optional<double> PrefsStore::getDouble(const QString& key) const {
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (v->is_double())
        return v->get_double();
    // Integers are accepted, so a value written by setInt reads here as well; beyond 2^53 the
    // conversion may round.
    if (v->is_int64())
        return static_cast<double>(v->get_int64());
    if (v->is_uint64())
        return static_cast<double>(v->get_uint64());
    wrongType(key, "number");
}

std::optional<QStringList> PrefsStore::getStringList(const QString& key) const {
    const auto* v = find(key);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        wrongType(key, "list");
    QStringList out;
    // Elements that are not strings are skipped rather than refused: ["a", 1, "b"] reads as a, b.
    for (const auto& item : v->get_array())
        if (item.is_string())
            out << toQString(item.get_string());
    return out;
}

// Absent keys and stored nulls both come back as null; contains() tells them apart.
boost::json::value PrefsStore::raw(const QString& key) const {
    const auto* v = find(key);
    return v ? *v : boost::json::value();
}

void PrefsStore::setBool(const QString& key, bool value) { setRaw(key, boost::json::value(value)); }

void PrefsStore::setString(const QString& key, const QString& value) {
    setRaw(key, boost::json::value(value.toStdString()));
}

void PrefsStore::setInt(const QString& key, qint64 value) {
    setRaw(key, boost::json::value(static_cast<std::int64_t>(value)));
}

void PrefsStore::setDouble(const QString& key, double value) { setRaw(key, boost::json::value(value)); }

void PrefsStore::setStringList(const QString& key, const QStringList& value) {
    boost::json::array list;
    for (const QString& item : value)
        list.emplace_back(item.toStdString());
    setRaw(key, std::move(list));
}

void PrefsStore::setRaw(const QString& key, boost::json::value value) {
    // The change is made on a copy, so a throw from commit leaves values_ as it was.
    boost::json::object next = values_;
    next[keyOf(key)] = std::move(value);
    commit(std::move(next));
}

void PrefsStore::remove(const QString& key) {
    // Removing an absent key returns without touching the disk.
    if (!contains(key))
        return;
    boost::json::object next = values_;
    next.erase(keyOf(key));
    commit(std::move(next));
}

// Memory changes only after the file is safely replaced.
void PrefsStore::commit(boost::json::object next) {
    // QSaveFile does not create directories, so the parent is made first; mkpath also succeeds
    // when it already exists.
    const QFileInfo info(path_);
    if (!QDir().mkpath(info.absolutePath()))
        throw PrefsError(QStringLiteral("cannot create %1").arg(info.absolutePath()).toStdString());
    // QSaveFile writes to a temporary file that replaces the target on commit(). A throw before
    // that discards it and leaves the old file intact.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        throw PrefsError(QStringLiteral("cannot write %1: %2").arg(path_, file.errorString()).toStdString());
    const std::string text = boost::json::serialize(next);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
        throw PrefsError(QStringLiteral("cannot write %1: %2").arg(path_, file.errorString()).toStdString());
    values_ = std::move(next);
}

} // namespace vl::kit::prefs
