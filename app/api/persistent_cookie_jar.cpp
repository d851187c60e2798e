/*
 * Keeps cookies in memory and mirrors them to a key-value storage. Host-only cookies have one
 * entry per host, read when that host is first used; domain cookies share a single entry, read
 * together with the index of known hosts. The public operations call ensureHostLoaded(), and
 * through it ensureBaseLoaded(), before they touch the maps. Storage calls can suspend, so the
 * loaders check their flags again after reading; otherwise a slower caller could overwrite cookies
 * that another has changed. Changes are made in memory first and then written as whole entries.
 */
#include "app/api/persistent_cookie_jar.h"
#include "kit/json/json_reader.h"

#include <QDateTime>
#include <algorithm>
#include <boost/json.hpp>

namespace vl {
namespace {

// These two keys share the storage with the host entries, whose key is the host name. The index is
// a JSON array of hosts; the domains entry nests domain, path, cookie name and serialized cookie.
const QString kIndexKey = QStringLiteral(".index");
const QString kDomainsKey = QStringLiteral(".domains");

// Makes no copy, so the bytes must outlive the view. A toUtf8() temporary lasts until the end of
// its statement, and by then Boost.JSON has copied the text.
boost::json::string_view toView(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// The sequence number breaks ties: of two cookies created at time 100, the one with sequence 2
// comes before the one with sequence 3.
bool createdBefore(const Cookie& a, const Cookie& b) {
    if (a.creationTime != b.creationTime)
        return a.creationTime < b.creationTime;
    return a.creationSeq < b.creationSeq;
}

// Turns a decode error into an empty result, so that damaged text becomes a case the loaders
// handle and not an exception.
std::optional<boost::json::value> parseJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    try {
        return kit::parseJson(toView(utf8));
    } catch (const kit::JsonDecodeError&) {
        return std::nullopt;
    }
}

} // namespace

// Without a clock the system time in seconds is used; a given clock controls every expiry check.
PersistentCookieJar::PersistentCookieJar(std::shared_ptr<CookieStorage> storage, Clock now)
    : storage_(std::move(storage)),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentSecsSinceEpoch(); })) {}

// Builds {path: {name: serialized cookie}} without expired cookies or paths that have none left.
// If nothing remains the text is "{}", which decodePaths() reads back as an empty map.
QString PersistentCookieJar::encodePaths(const PathMap& paths, qint64 now) {
    boost::json::object root;
    for (auto p = paths.cbegin(); p != paths.cend(); ++p) {
        // Written oldest first: the order within a path is the creation order when read back.
        QList<const Cookie*> cookies;
        for (const Cookie& c : p.value())
            if (!c.isExpired(now))
                cookies.append(&c);
        std::stable_sort(cookies.begin(), cookies.end(),
                         [](const Cookie* a, const Cookie* b) { return createdBefore(*a, *b); });
        boost::json::object names;
        // The map iterates by name, hence the sort above; boost::json::object keeps insertion
        // order, and this carries the creation order into the text.
        for (const Cookie* c : cookies)
            names[toView(c->name.toUtf8())] = toView(c->serialized().toUtf8());
        if (!names.empty())
            root[toView(p.key().toUtf8())] = std::move(names);
    }
    const std::string text = boost::json::serialize(root);
    return QString::fromStdString(text);
}

// A wrong structure at any level rejects the whole text, so that the caller can drop the entry.
// Host or domain and path are not taken from the cookie text but from the keys around it.
std::optional<PersistentCookieJar::PathMap> PersistentCookieJar::decodePaths(const QString& text,
                                                                             const QString& hostOrDomain,
                                                                             bool domainCookies) {
    const auto json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    PathMap paths;
    for (const auto& [pathKey, names] : json->as_object()) {
        if (!names.is_object())
            return std::nullopt;
        const QString path = kit::toQString(pathKey);
        QList<Cookie> read;
        for (const auto& [nameKey, serialized] : names.as_object()) {
            if (!serialized.is_string())
                return std::nullopt;
            // A single unreadable cookie is dropped; the rest of the entry stays usable.
            if (auto cookie =
                    Cookie::deserialize(kit::toQString(serialized.as_string()), hostOrDomain, path, domainCookies))
                read.append(*cookie);
        }
        // A path's cookies are stored oldest first, but a replaced cookie's stored time is that of its
        // replacement: no cookie counts as created later than one stored after it.
        for (qsizetype i = read.size() - 2; i >= 0; --i)
            read[i].creationTime = std::min(read[i].creationTime, read[i + 1].creationTime);
        // Within a second, the stored position orders them (times are whole seconds on disk).
        for (qsizetype i = 0; i < read.size(); ++i) {
            // With stored times 50, 20, 30 the step above gives 20, 20, 30; sequence numbers 0, 1,
            // 2 then keep the two equal ones in stored order.
            read[i].creationSeq = quint64(i);
            paths[path][read[i].name] = read[i];
        }
    }
    return paths;
}

// Reads both shared entries into locals and publishes them together, so no caller sees a
// half-loaded state. An entry that can't be decoded is removed from storage and counts as empty,
// without affecting the other.
QCoro::Task<void> PersistentCookieJar::ensureBaseLoaded() {
    if (baseLoaded_)
        co_return;
    // The local pointer keeps the storage object alive while a call on it is suspended.
    auto storage = storage_;
    const std::optional<QString> domainsText = co_await storage->read(kDomainsKey);
    const std::optional<QString> indexText = co_await storage->read(kIndexKey);
    if (baseLoaded_)
        co_return; // another caller finished first

    QMap<QString, PathMap> domains;
    if (domainsText) {
        const auto json = parseJson(*domainsText);
        bool ok = json && json->is_object();
        if (ok) {
            for (const auto& [domainKey, paths] : json->as_object()) {
                const QString domain = kit::toQString(domainKey);
                // decodePaths() takes text, so the nested object is serialized again. One domain
                // that fails discards the whole entry.
                auto decoded = paths.is_object()
                                   ? decodePaths(QString::fromStdString(boost::json::serialize(paths)), domain, true)
                                   : std::nullopt;
                if (!decoded) {
                    ok = false;
                    break;
                }
                domains.insert(domain, *decoded);
            }
        }
        if (!ok) {
            domains.clear();
            co_await storage->remove(kDomainsKey);
        }
    }
    QStringList index;
    if (indexText) {
        const auto json = parseJson(*indexText);
        bool ok = json && json->is_array();
        if (ok) {
            for (const auto& host : json->as_array()) {
                if (!host.is_string()) {
                    ok = false;
                    break;
                }
                index.append(kit::toQString(host.as_string()));
            }
        }
        if (!ok) {
            index.clear();
            co_await storage->remove(kIndexKey);
        }
    }
    // The removals above can suspend too, so another caller may have published by now. Its state,
    // perhaps with new cookies in it, must stay.
    if (baseLoaded_)
        co_return;
    domainCookies_ = std::move(domains);
    index_ = std::move(index);
    baseLoaded_ = true;
}

// Returns false to the call that finds the host's entry damaged. That call also removes the entry
// and leaves the host marked as loaded, so later calls return true and start without stored
// cookies.
QCoro::Task<bool> PersistentCookieJar::ensureHostLoaded(QString host) {
    co_await ensureBaseLoaded();
    if (loadedHosts_.contains(host))
        co_return true;
    // A host outside the index has no entry to look for, so the read is saved.
    if (!index_.contains(host)) {
        loadedHosts_.insert(host);
        co_return true;
    }
    auto storage = storage_;
    const std::optional<QString> text = co_await storage->read(host);
    if (loadedHosts_.contains(host))
        co_return true;
    // An indexed host without an entry counts as empty, not as damaged.
    std::optional<PathMap> paths = text ? decodePaths(*text, host, false) : PathMap();
    // Set before the next suspension, so that no other caller decodes the entry again and replaces
    // the host's cookies.
    loadedHosts_.insert(host);
    if (!paths) {
        co_await storage->remove(host);
        co_return false;
    }
    hostCookies_.insert(host, *paths);
    co_return true;
}

// Gathers the matching cookies of the host itself and of each domain it falls under. A damaged
// host entry makes this call throw; a later one goes on without the lost cookies.
QCoro::Task<QList<Cookie>> PersistentCookieJar::loadForRequest(QUrl url) {
    // The maps and storage keys use lower case, so each public operation folds the host first.
    const QString host = url.host().toLower();
    if (!co_await ensureHostLoaded(host))
        throw CookieLoadError();
    const qint64 t = now();
    QList<Cookie> out;
    auto collect = [&](const PathMap& paths) {
        for (const auto& names : paths)
            for (const Cookie& c : names)
                if (c.matches(url, t))
                    out.append(c);
    };
    collect(hostCookies_.value(host));
    for (auto d = domainCookies_.cbegin(); d != domainCookies_.cend(); ++d)
        if (Cookie::domainMatches(host, d.key()))
            collect(d.value());
    // Longer paths first, then older cookies first (RFC 6265 5.4).
    std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) {
        // "/a/b" comes before "/a"; creation order matters just between paths of equal length.
        if (a.path.size() != b.path.size())
            return a.path.size() > b.path.size();
        return createdBefore(a, b);
    });
    co_return out;
}

// Applies the headers in the order given, so a later one replaces an earlier one of the same name,
// path and kind. Nothing suspends inside the loop, which keeps the references into the maps valid,
// and storage is written after it, once per changed kind.
QCoro::Task<void> PersistentCookieJar::saveFromResponse(QUrl url, QStringList setCookieHeaders) {
    const QString host = url.host().toLower();
    if (setCookieHeaders.isEmpty())
        co_return;
    // Must come before any change, because loading replaces the maps. The result is not needed:
    // after a damaged entry the new cookies start from an empty set.
    co_await ensureHostLoaded(host);
    const qint64 t = now();
    bool hostChanged = false;
    bool domainsChanged = false;
    for (const QString& header : setCookieHeaders) {
        std::optional<Cookie> cookie = Cookie::parseSetCookie(header, url, t);
        if (!cookie)
            continue;
        // Secure cookies only from secure origins.
        if (cookie->secure && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            continue;
        // A host-only cookie and a domain cookie of the same name and path are separate and don't
        // replace each other.
        PathMap& paths = cookie->hostOnly ? hostCookies_[host] : domainCookies_[cookie->domain];
        // An already expired cookie is how a server asks for deletion. Only if a stored cookie was
        // really removed is the entry written again.
        if (cookie->isExpired(t)) {
            if (paths.contains(cookie->path) && paths[cookie->path].remove(cookie->name) > 0) {
                if (paths[cookie->path].isEmpty())
                    paths.remove(cookie->path);
                (cookie->hostOnly ? hostChanged : domainsChanged) = true;
            }
            continue;
        }
        QMap<QString, Cookie>& names = paths[cookie->path];
        if (const auto old = names.constFind(cookie->name); old != names.cend()) {
            // A replacement keeps its place among the others (RFC 6265 5.3 step 11).
            cookie->creationTime = old->creationTime;
            cookie->creationSeq = old->creationSeq;
        } else {
            // Numbers new cookies in order of arrival, which tells apart those created in the same
            // second.
            cookie->creationSeq = nextCreationSeq_++;
        }
        names[cookie->name] = *cookie;
        (cookie->hostOnly ? hostChanged : domainsChanged) = true;
    }
    if (hostChanged)
        co_await persistHost(host);
    if (domainsChanged)
        co_await persistDomains();
}

// Removes the cookies of this name that match the URL, host-only and domain ones alike. One of the
// same name that doesn't match, such as under another path, stays.
QCoro::Task<void> PersistentCookieJar::removeCookies(QUrl url, QString name) {
    const QString host = url.host().toLower();
    co_await ensureHostLoaded(host);
    const qint64 t = now();
    bool hostChanged = false;
    bool domainsChanged = false;
    auto prune = [&](PathMap& paths, bool& changed) {
        for (auto p = paths.begin(); p != paths.end();) {
            auto it = p.value().find(name);
            if (it != p.value().end() && it->matches(url, t)) {
                p.value().erase(it);
                changed = true;
            }
            // erase() returns the next position, so the loop must not step forward as well. Paths
            // left empty are dropped here.
            p = p.value().isEmpty() ? paths.erase(p) : std::next(p);
        }
    };
    // Asking first avoids operator[] inserting an empty entry for a host without cookies.
    if (hostCookies_.contains(host))
        prune(hostCookies_[host], hostChanged);
    for (auto d = domainCookies_.begin(); d != domainCookies_.end(); ++d)
        if (Cookie::domainMatches(host, d.key()))
            prune(d.value(), domainsChanged);
    if (hostChanged)
        co_await persistHost(host);
    if (domainsChanged)
        co_await persistDomains();
}

// Writes a new host to the index before its cookies. If the second write fails, the index names a
// host without an entry, which loads as empty; in the other order the entry could exist and never
// be read.
QCoro::Task<void> PersistentCookieJar::persistHost(QString host) {
    auto storage = storage_;
    if (!index_.contains(host)) {
        index_.append(host);
        boost::json::array hosts;
        for (const QString& h : index_)
            hosts.emplace_back(toView(h.toUtf8()));
        const QString indexText = QString::fromStdString(boost::json::serialize(hosts));
        co_await storage->write(kIndexKey, indexText);
    }
    // Encoded after the index write, so changes made during that suspension are included.
    const QString hostText = encodePaths(hostCookies_.value(host), now());
    co_await storage->write(host, hostText);
}

// Rewrites the single entry for all domains, since ensureBaseLoaded() reads them at once. Domains
// with no unexpired cookie are left out.
QCoro::Task<void> PersistentCookieJar::persistDomains() {
    const qint64 t = now();
    boost::json::object root;
    for (auto d = domainCookies_.cbegin(); d != domainCookies_.cend(); ++d) {
        // Parsing the text back lets the paths be nested as an object, the form ensureBaseLoaded()
        // expects, and not as a string.
        const auto paths = parseJson(encodePaths(d.value(), t));
        if (paths && paths->is_object() && !paths->as_object().empty())
            root[toView(d.key().toUtf8())] = *paths;
    }
    auto storage = storage_;
    const QString domainsText = QString::fromStdString(boost::json::serialize(root));
    co_await storage->write(kDomainsKey, domainsText);
}

// Keeps the order of the list, so the sorting of loadForRequest() reaches the header. Cookies a
// with value 1 and b with value 2 give "a=1; b=2"; an empty list gives an empty string.
QString PersistentCookieJar::cookieHeader(const QList<Cookie>& cookies) {
    QStringList pairs;
    for (const Cookie& c : cookies)
        pairs.append(c.name + u'=' + c.value);
    return pairs.join(QStringLiteral("; "));
}

} // namespace vl
