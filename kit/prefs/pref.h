#pragma once

#include "kit/prefs/prefs_store.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace vl::kit::prefs {

// How a value type is kept in a PrefsStore.
template <class T>
struct PrefCodec;

template <>
struct PrefCodec<bool> {
    static std::optional<bool> get(const PrefsStore& s, const QString& k) { return s.getBool(k); }
    static void set(PrefsStore& s, const QString& k, bool v) { s.setBool(k, v); }
};
template <>
struct PrefCodec<QString> {
    static std::optional<QString> get(const PrefsStore& s, const QString& k) { return s.getString(k); }
    static void set(PrefsStore& s, const QString& k, const QString& v) { s.setString(k, v); }
};
template <>
struct PrefCodec<qint64> {
    static std::optional<qint64> get(const PrefsStore& s, const QString& k) { return s.getInt(k); }
    static void set(PrefsStore& s, const QString& k, qint64 v) { s.setInt(k, v); }
};
template <>
struct PrefCodec<double> {
    static std::optional<double> get(const PrefsStore& s, const QString& k) { return s.getDouble(k); }
    static void set(PrefsStore& s, const QString& k, double v) { s.setDouble(k, v); }
};
template <>
struct PrefCodec<QStringList> {
    static std::optional<QStringList> get(const PrefsStore& s, const QString& k) { return s.getStringList(k); }
    static void set(PrefsStore& s, const QString& k, const QStringList& v) { s.setStringList(k, v); }
};
// An optional value: none is kept as no key at all, so the next read finds none rather than an empty value.
template <class U>
struct PrefCodec<std::optional<U>> {
    static std::optional<std::optional<U>> get(const PrefsStore& s, const QString& k) {
        if (auto stored = PrefCodec<U>::get(s, k))
            return std::optional<U>(std::move(*stored));
        return std::nullopt;
    }
    static void set(PrefsStore& s, const QString& k, const std::optional<U>& v) {
        if (v)
            PrefCodec<U>::set(s, k, *v);
        else
            s.remove(k);
    }
};

// One preference, declared once with its key, type and default:
//   inline const kit::prefs::Pref<bool> autoLoginPref{"wide_auto_login", true};
template <class T>
class Pref {
public:
    using Value = T;

    Pref(const char* key, T defaultValue) : Pref(QString::fromLatin1(key), std::move(defaultValue)) {}
    Pref(QString key, T defaultValue) : key_(std::move(key)), default_(std::move(defaultValue)) {}

    const QString& key() const { return key_; }
    const T& defaultValue() const { return default_; }

    // The stored value; absent, or stored with another type, reads as the default. Never throws.
    T read(const PrefsStore& store) const {
        try {
            return readStrict(store);
        } catch (const PrefsTypeError&) {
            return default_;
        }
    }
    // The stored value, the default when absent; a value of another type throws PrefsTypeError, for readers
    // that treat it as a failed load.
    T readStrict(const PrefsStore& store) const {
        if (auto stored = PrefCodec<T>::get(store, key_))
            return std::move(*stored);
        return default_;
    }
    // Reaches the disk before it returns; throws PrefsError and changes nothing when it cannot.
    void write(PrefsStore& store, const T& value) const { PrefCodec<T>::set(store, key_, value); }
    // Forgets the stored value, so reads give the default again.
    void reset(PrefsStore& store) const { store.remove(key_); }

private:
    QString key_;
    T default_;
};

// One preference per member, kept under "<base>_<member id>", so members sharing a computer keep their own;
// without a member it is kept under the base key alone.
//   inline const kit::prefs::MemberPref<bool> consentPref{"consent_v1", false};
//   consentPref.of(userId).read(store);
template <class T>
class MemberPref {
public:
    MemberPref(const char* base, T defaultValue)
        : base_(QString::fromLatin1(base)), default_(std::move(defaultValue)) {}

    const QString& base() const { return base_; }

    Pref<T> of(const QString& memberId) const {
        return Pref<T>(memberId.isEmpty() ? base_ : base_ + QLatin1Char('_') + memberId, default_);
    }
    Pref<T> of(const std::optional<QString>& memberId) const { return of(memberId.value_or(QString())); }
    Pref<T> of(qint64 memberId) const { return of(QString::number(memberId)); }

private:
    QString base_;
    T default_;
};

} // namespace vl::kit::prefs
