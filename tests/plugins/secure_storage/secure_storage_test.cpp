// Runs against the real keyring (a private gnome-keyring in the test session). Every test uses its
// own key prefix, so test processes running side by side never touch each other's entries.
#include <QUuid>
#include <gtest/gtest.h>

#include "plugins/secure_storage/src/chunked_secure_storage.h"
#include "plugins/secure_storage/src/keychain_backend.h"
#include "tests/plugins/support/run_task.h"

namespace {

using vl::plugins::ChunkedSecureStorage;
using vl::plugins::KeychainBackend;
using vl::services::SecureStorageError;
using vl::test::runTask;

constexpr auto kService = "velmora";

class SecureStorageTest : public testing::Test {
protected:
    void TearDown() override {
        for (const QString& key : used_) {
            try {
                runTask(storage.remove(key));
            } catch (const std::exception&) {}
        }
    }

    QString key(const QString& name) {
        const QString full = prefix_ + name;
        used_ << full;
        return full;
    }
    std::optional<QString> raw(const QString& entry) { return runTask(raw_.readEntry(entry)); }
    // Parts stored under a key, in order, found the way a stale part would be.
    QStringList partsOnDisk(const QString& k) {
        QStringList parts;
        while (const std::optional<QString> part = raw(ChunkedSecureStorage::partKey(k, int(parts.size()))))
            parts << *part;
        return parts;
    }

    ChunkedSecureStorage storage{std::make_unique<KeychainBackend>(kService)};
    KeychainBackend raw_{kService};

private:
    QString prefix_ = QStringLiteral("vltest-%1-").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    QStringList used_;
};

QString repeated(const QString& unit, qsizetype count) { return unit.repeated(count); }

TEST_F(SecureStorageTest, ValuesOfEverySizeAndShapeRoundTrip) {
    const QString marker = ChunkedSecureStorage::kManifestMarker;
    struct Case {
        const char* name;
        QString value;
        int expectedParts; // 0: stored as it is under its key
    };
    const Case cases[] = {
        {"small", QStringLiteral("refresh-token-123"), 0},
        {"empty", QString(), 0},
        {"unicode", QStringLiteral("Grüße 東京 🚀 עברית"), 0},
        {"nul inside", QStringLiteral("before") + QChar(0) + QStringLiteral("after"), 0},
        {"exactly at limit", repeated(QStringLiteral("a"), 2560), 0},
        {"one byte over", repeated(QStringLiteral("a"), 2561), 2},
        // 2-byte characters after one ASCII byte: the 2560-byte cut falls inside a character.
        {"multibyte across the cut", QStringLiteral("x") + repeated(QStringLiteral("é"), 1400), 2},
        {"four-byte characters", repeated(QStringLiteral("🚀"), 1000), 2},
        // Past ten parts, so part numbers and the count take two digits. Every entry is a keyring write that
        // waits on the one daemon the whole run shares, so the value is no longer than that needs.
        {"eleven parts", repeated(QStringLiteral("0123456789abcdef"), 1601), 11},
        // Values that look like the layout's own manifest still come back as they were written.
        {"manifest look-alike", marker + QStringLiteral("1;2;10;") + repeated(QStringLiteral("0"), 64), 1},
        {"bare marker", marker, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString k = key(QString::fromLatin1(c.name));
        runTask(storage.write(k, c.value));
        const std::optional<QString> back = runTask(storage.read(k));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.value);
        EXPECT_EQ(back->size(), c.value.size());
        const QStringList parts = partsOnDisk(k);
        EXPECT_EQ(parts.size(), c.expectedParts);
        if (c.expectedParts == 0) {
            EXPECT_EQ(raw(k), c.value);
        }
        for (const QString& part : parts) {
            EXPECT_LE(part.toUtf8().size(), ChunkedSecureStorage::kMaxEntryBytes);
        }
        EXPECT_TRUE(runTask(storage.containsKey(k)));
    }
}

TEST_F(SecureStorageTest, OverwritingLeavesNoStaleParts) {
    const QString k = key("overwrite");
    // Eleven parts down to three: part numbers of two digits and of one go alike.
    const QString big = repeated(QStringLiteral("B"), 10 * 2560 + 1);
    const QString medium = repeated(QStringLiteral("m"), 6000);

    runTask(storage.write(k, big));
    EXPECT_EQ(partsOnDisk(k).size(), 11);
    runTask(storage.write(k, medium));
    EXPECT_EQ(runTask(storage.read(k)), medium);
    EXPECT_EQ(partsOnDisk(k).size(), 3);
    runTask(storage.write(k, QStringLiteral("small")));
    EXPECT_EQ(runTask(storage.read(k)), QStringLiteral("small"));
    EXPECT_EQ(partsOnDisk(k).size(), 0);
    EXPECT_EQ(raw(k), QStringLiteral("small"));
}

TEST_F(SecureStorageTest, RemoveDeletesTheKeyAndItsParts) {
    const QString big = key("big");
    const QString small = key("small");
    runTask(storage.write(big, repeated(QStringLiteral("z"), 9000)));
    runTask(storage.write(small, QStringLiteral("v")));

    runTask(storage.remove(big));
    runTask(storage.remove(small));
    for (const QString& k : {big, small}) {
        EXPECT_EQ(runTask(storage.read(k)), std::nullopt);
        EXPECT_FALSE(runTask(storage.containsKey(k)));
        EXPECT_EQ(raw(k), std::nullopt);
        EXPECT_EQ(partsOnDisk(k).size(), 0);
    }
    // Removing what is not there is not an error.
    EXPECT_NO_THROW(runTask(storage.remove(big)));
}

TEST_F(SecureStorageTest, MissingKeyReadsAsNone) {
    const QString k = key("never-written");
    EXPECT_EQ(runTask(storage.read(k)), std::nullopt);
    EXPECT_FALSE(runTask(storage.containsKey(k)));
}

TEST_F(SecureStorageTest, DamagedPartsAreACorruptErrorNotAWrongValue) {
    const QString value = repeated(QStringLiteral("p"), 3000) + repeated(QStringLiteral("q"), 3000);
    struct Case {
        const char* name;
        std::function<void(const QString& k)> damage;
    } cases[] = {
        {"missing middle part",
         [&](const QString& k) { runTask(raw_.deleteEntry(ChunkedSecureStorage::partKey(k, 1))); }},
        {"part replaced",
         [&](const QString& k) { runTask(raw_.writeEntry(ChunkedSecureStorage::partKey(k, 0), QStringLiteral("x"))); }},
        {"unreadable manifest",
         [&](const QString& k) {
             runTask(raw_.writeEntry(k, ChunkedSecureStorage::kManifestMarker + QStringLiteral("garbage")));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString k = key(QString::fromLatin1(c.name));
        runTask(storage.write(k, value));
        c.damage(k);
        try {
            runTask(storage.read(k));
            ADD_FAILURE() << "read gave a value";
        } catch (const SecureStorageError& e) {
            EXPECT_EQ(e.kind(), SecureStorageError::Kind::Corrupt);
        }
        // A fresh write over the damage repairs the key.
        runTask(storage.write(k, QStringLiteral("fixed")));
        EXPECT_EQ(runTask(storage.read(k)), QStringLiteral("fixed"));
        EXPECT_EQ(partsOnDisk(k).size(), 0);
    }
}

TEST_F(SecureStorageTest, OverlappingOperationsRunInTheOrderStarted) {
    const QString k = key("overlap");
    const QString big = repeated(QStringLiteral("1"), 20000);
    const QString other = repeated(QStringLiteral("2"), 7000);
    // Started together without waiting; the last write must win with no parts of the first left.
    auto first = storage.write(k, big);
    auto second = storage.write(k, other);
    auto readBetween = storage.read(k);
    auto third = storage.write(k, QStringLiteral("last"));
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(runTask(std::move(readBetween)), other);
    runTask(std::move(third));
    EXPECT_EQ(runTask(storage.read(k)), QStringLiteral("last"));
    EXPECT_EQ(partsOnDisk(k).size(), 0);
}

TEST_F(SecureStorageTest, KeysThatCannotBeStoredAreRefused) {
    for (const QString& bad :
         {QString(), QStringLiteral("a") + ChunkedSecureStorage::kPartSeparator + QStringLiteral("0")}) {
        try {
            runTask(storage.write(bad, QStringLiteral("v")));
            ADD_FAILURE() << "write accepted the key";
        } catch (const SecureStorageError& e) {
            EXPECT_EQ(e.kind(), SecureStorageError::Kind::InvalidKey);
        }
    }
}

} // namespace
