/*
 * Exercises the JSON file store itself: typed values across reopening, removal, exact numbers,
 * failed writes and files it cannot parse. A plain open throws on a bad file, while openOrSetAside
 * and the shared store move on with an empty one. Setters write to disk before they return, which
 * is why the tests can open the path again right after a call. Tests that plant a file of their
 * own must create the config folder first.
 */
#include "kit/prefs/prefs_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using vl::kit::prefs::PrefsError;
using vl::kit::prefs::PrefsStore;
using vl::kit::prefs::PrefsTypeError;

namespace {

class PrefsStoreTest : public ::testing::Test {
protected:
    // The config folder does not exist at the start. The tests that begin with a setter rely on
    // the store to create it.
    QString path() const { return dir.filePath(QStringLiteral("config/preferences.json")); }
    QTemporaryDir dir;
};

// Opening for writing truncates old content, and the file is closed on return, so the store can
// read the bytes at once. A failed ASSERT leaves just this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST_F(PrefsStoreTest, MissingFileIsEmptyAndValuesKeepTheirTypesAcrossReopen) {
    auto store = PrefsStore::open(path());
    EXPECT_FALSE(store->contains(QStringLiteral("a")));
    EXPECT_EQ(store->getBool(QStringLiteral("a")), std::nullopt);

    store->setBool(QStringLiteral("flag"), false);
    store->setString(QStringLiteral("name"), QStringLiteral("다운로드 フォルダ"));
    store->setInt(QStringLiteral("count"), 3);
    // Stored as a whole number on purpose: if it were written as 3, it would come back as an
    // integer and lose its type.
    store->setDouble(QStringLiteral("ratio"), 3.0);

    auto reopened = PrefsStore::open(path());
    EXPECT_EQ(reopened->getBool(QStringLiteral("flag")), false);
    EXPECT_EQ(reopened->getString(QStringLiteral("name")), QStringLiteral("다운로드 フォルダ"));
    EXPECT_EQ(reopened->getInt(QStringLiteral("count")), 3);
    // A double stays a double even when it holds a whole number.
    EXPECT_TRUE(reopened->raw(QStringLiteral("ratio")).is_double());
    EXPECT_THROW(reopened->getInt(QStringLiteral("ratio")), PrefsTypeError);
}

TEST_F(PrefsStoreTest, WrongTypedValuesThrowTypeErrors) {
    auto store = PrefsStore::open(path());
    store->setString(QStringLiteral("wide_auto_login"), QStringLiteral("yes"));
    store->setBool(QStringLiteral("locale"), true);
    EXPECT_THROW(store->getBool(QStringLiteral("wide_auto_login")), PrefsTypeError);
    EXPECT_THROW(store->getString(QStringLiteral("locale")), PrefsTypeError);
    EXPECT_THROW(store->getDouble(QStringLiteral("locale")), PrefsTypeError);
}

TEST_F(PrefsStoreTest, RemoveDropsTheKeyOnDisk) {
    auto store = PrefsStore::open(path());
    store->setString(QStringLiteral("dir"), QStringLiteral("/tmp/x"));
    store->remove(QStringLiteral("dir"));
    // Removing a key that is absent must pass without an exception.
    store->remove(QStringLiteral("never-there"));
    EXPECT_FALSE(PrefsStore::open(path())->contains(QStringLiteral("dir")));
}

TEST_F(PrefsStoreTest, CorruptOrNonObjectFileFailsToOpen) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // The first text is cut off; the other two are valid JSON but have no object at the top, which
    // is refused in the same way.
    for (const QByteArray& bytes : {QByteArray("{\"a\": tru"), QByteArray("[1, 2]"), QByteArray("\"text\"")}) {
        writeFile(path(), bytes);
        EXPECT_THROW(PrefsStore::open(path()), PrefsError) << bytes.constData();
    }
}

// Numbers in the file read exactly, as every JSON number the client reads.
TEST_F(PrefsStoreTest, NumbersReadExactly) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // Each number sits at an edge of double: a zero whose exponent exceeds the range, a value that
    // must round down to the maximum rather than overflow, and one that rounds to the largest
    // subnormal, just below the smallest normal number.
    writeFile(path(), R"({"zero": 0e309, "max": 1.7976931348623158e308, "small": 2.2250738585072011e-308})");
    const auto store = PrefsStore::open(path());
    EXPECT_EQ(store->getDouble(QStringLiteral("zero")), 0.0);
    EXPECT_EQ(store->getDouble(QStringLiteral("max")), std::numeric_limits<double>::max());
    EXPECT_EQ(store->getDouble(QStringLiteral("small")), 0x0.fffffffffffffp-1022);
}

// A write that cannot reach the disk throws and leaves the values in memory as they were.
TEST_F(PrefsStoreTest, FailedWriteChangesNothing) {
    auto store = PrefsStore::open(path());
    store->setBool(QStringLiteral("flag"), true);
    // A folder where the file belongs: the atomic replace cannot land.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(QDir().mkdir(path()));
    EXPECT_THROW(store->setBool(QStringLiteral("flag"), false), PrefsError);
    // Removal also has to write the file, so it fails the same way and must leave the key in
    // memory.
    EXPECT_THROW(store->remove(QStringLiteral("flag")), PrefsError);
    EXPECT_EQ(store->getBool(QStringLiteral("flag")), true);
}

// A damaged file must not stop every later start: it is kept aside with its bytes and the store starts empty.
TEST_F(PrefsStoreTest, UnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // The last text breaks off after a complete "locale" entry. That entry must not be salvaged,
    // so the store has to come up without it.
    for (const QByteArray& bytes :
         {QByteArray("not json"), QByteArray("[]"), QByteArray("{\"locale\": \"ja\", \"the")}) {
        SCOPED_TRACE(bytes.constData());
        writeFile(path(), bytes);
        auto store = PrefsStore::openOrSetAside(path());
        EXPECT_FALSE(store->contains(QStringLiteral("locale")));
        // Opening moves the bad file away but writes no new one; the path stays free until the
        // first setter.
        EXPECT_FALSE(QFile::exists(path()));
        const QStringList aside = QDir(QFileInfo(path()).absolutePath())
                                      .entryList({QStringLiteral("preferences.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path()).absoluteDir().filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes);
        // Each round expects exactly one file set aside, so this one has to go before the next
        // round.
        kept.remove();
        // The fresh store writes a readable file again.
        store->setString(QStringLiteral("locale"), QStringLiteral("en"));
        EXPECT_EQ(PrefsStore::open(path())->getString(QStringLiteral("locale")), QStringLiteral("en"));
        QFile::remove(path());
    }
}

TEST_F(PrefsStoreTest, SharedStoreFollowsItsPathAndStartsEmptyOverAnUnreadableFile) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeFile(path(), "not json");
    PrefsStore::setSharedPath(path());
    EXPECT_FALSE(PrefsStore::shared()->contains(QStringLiteral("locale")));
    // Setting the same path again drops the store opened before. The file is written after this
    // call and its value is still seen, so the store is opened at the next call of shared, not
    // here.
    PrefsStore::setSharedPath(path());
    writeFile(path(), "{\"locale\": \"ja\"}");
    EXPECT_EQ(PrefsStore::shared()->getString(QStringLiteral("locale")), QStringLiteral("ja"));
    EXPECT_EQ(PrefsStore::shared(), PrefsStore::shared());
    // The shared path is static state that outlasts the test, so it is replaced before the
    // temporary folder is deleted.
    PrefsStore::setSharedPath(QString());
}
