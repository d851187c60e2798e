#include "kit/prefs/pref.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vl::kit::prefs;

namespace {

class PrefTest : public ::testing::Test {
protected:
    std::shared_ptr<PrefsStore> open() { return PrefsStore::open(dir.filePath(QStringLiteral("preferences.json"))); }
    QTemporaryDir dir;
};

} // namespace

// Absent and wrong-typed values read as the default; only the strict read tells a wrong type apart.
TEST_F(PrefTest, ReadsDefaultForAbsentOrWrongTypeAndStrictReadThrowsOnWrongType) {
    const Pref<bool> flag{"flag", true};
    const Pref<QString> mode{"mode", QStringLiteral("system")};
    const Pref<qint64> count{"count", 7};
    const Pref<double> ratio{"ratio", 1.5};
    auto store = open();
    EXPECT_TRUE(flag.read(*store));
    EXPECT_EQ(mode.read(*store), QStringLiteral("system"));
    EXPECT_EQ(count.readStrict(*store), 7);
    EXPECT_EQ(ratio.read(*store), 1.5);

    store->setString(QStringLiteral("flag"), QStringLiteral("false"));
    store->setBool(QStringLiteral("mode"), true);
    store->setString(QStringLiteral("count"), QStringLiteral("3"));
    EXPECT_TRUE(flag.read(*store));
    EXPECT_EQ(mode.read(*store), QStringLiteral("system"));
    EXPECT_EQ(count.read(*store), 7);
    EXPECT_THROW(flag.readStrict(*store), PrefsTypeError);
    EXPECT_THROW(mode.readStrict(*store), PrefsTypeError);
}

TEST_F(PrefTest, WritesKeepTheirTypeAcrossReopenAndResetGivesTheDefaultAgain) {
    const Pref<bool> flag{"flag", true};
    const Pref<QString> mode{"mode", QStringLiteral("system")};
    const Pref<qint64> count{"count", 7};
    auto store = open();
    flag.write(*store, false);
    mode.write(*store, QStringLiteral("dark"));
    count.write(*store, 3);

    auto reopened = open();
    EXPECT_FALSE(flag.readStrict(*reopened));
    EXPECT_EQ(mode.readStrict(*reopened), QStringLiteral("dark"));
    EXPECT_EQ(count.readStrict(*reopened), 3);
    EXPECT_EQ(reopened->getBool(QStringLiteral("flag")), false); // a JSON bool, not a text

    flag.reset(*reopened);
    EXPECT_FALSE(reopened->contains(QStringLiteral("flag")));
    EXPECT_TRUE(flag.read(*reopened));
}

// None is no key at all, so the next start reads none rather than an empty text.
TEST_F(PrefTest, OptionalValueWrittenAsNoneRemovesTheKey) {
    const Pref<std::optional<QString>> folder{"folder", std::nullopt};
    auto store = open();
    EXPECT_EQ(folder.read(*store), std::nullopt);
    folder.write(*store, QStringLiteral("/home/me/Chat files"));
    EXPECT_EQ(folder.readStrict(*open()), QStringLiteral("/home/me/Chat files"));
    folder.write(*store, std::nullopt);
    EXPECT_FALSE(open()->contains(QStringLiteral("folder")));
    store->setInt(QStringLiteral("folder"), 1);
    EXPECT_EQ(folder.read(*store), std::nullopt);
    EXPECT_THROW(folder.readStrict(*store), PrefsTypeError);
}
