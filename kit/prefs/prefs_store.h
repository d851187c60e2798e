#pragma once

#include <QString>
#include <QStringList>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vl::kit::prefs {

// The store could not be read or written.
class PrefsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stored value has another type than the reader asked for.
class PrefsTypeError : public PrefsError {
public:
    using PrefsError::PrefsError;
};

// A small typed key-value store kept as one JSON object in a file. Values keep their JSON type (a bool stays
// a bool, an integer an integer), and every change rewrites the file atomically, so a crash mid-write leaves
// the previous file. Reads come from memory.
class PrefsStore {
public:
    // Reads the file; a missing file is an empty store. Throws PrefsError when the file cannot be read or
    // does not hold a JSON object.
    static std::shared_ptr<PrefsStore> open(const QString& filePath);
    // Like open(), but a file that cannot be read is moved aside (to "<name>.unreadable-<time>", logged) and
    // the store starts empty, so a damaged file never stops the application from starting. Never throws.
    static std::shared_ptr<PrefsStore> openOrSetAside(const QString& filePath);

    // The process-wide store in the app's config folder, opened on first use with openOrSetAside(). Tests
    // point it elsewhere with setSharedPath().
    static std::shared_ptr<PrefsStore> shared();
    static void setSharedPath(const QString& filePath);
    static QString defaultPath();

    const QString& filePath() const { return path_; }

    bool contains(const QString& key) const;
    // Absent gives none; a value of another type throws PrefsTypeError.
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    // A JSON array of texts; items of another type are skipped, so one odd entry does not lose the rest.
    std::optional<QStringList> getStringList(const QString& key) const;
    // The raw value, null when absent.
    boost::json::value raw(const QString& key) const;

    // Each write reaches the disk before it returns; on failure it throws PrefsError and nothing changes.
    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);
    void setRaw(const QString& key, boost::json::value value);
    void remove(const QString& key);

private:
    explicit PrefsStore(QString path) : path_(std::move(path)) {}
    void commit(boost::json::object next);
    const boost::json::value* find(const QString& key) const;

    QString path_;
    boost::json::object values_;
};

} // namespace vl::kit::prefs
