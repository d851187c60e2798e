/*
 * Reads and writes typed preferences through a JSON store and checks what comes back for absent,
 * wrong-typed and stored values. A Pref holds a key and a default and takes the store as an
 * argument, so the same Pref can be tried on several stores. The tests write through one store and
 * open the path again to see what reached the disk. Raw store calls plant values of the wrong type
 * or look past the Pref at the stored form.
 */
#include "kit/prefs/pref.h"

#include <QTemporaryDir>

#include <boost/json/array.hpp>

#include <gtest/gtest.h>

using namespace vl::kit::prefs;

namespace {

class PrefTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each has its own folder and starts without
    // a file. Within one test, repeated calls open the same path.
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
    // A strict read of an absent key gives the default as well; it throws for a wrong type, not
    // for a missing value.
    EXPECT_EQ(count.readStrict(*store), 7);
    EXPECT_EQ(ratio.read(*store), 1.5);

    // Texts are not parsed into the wanted type: "false" under flag still reads as the default
    // true, and "3" under count as 7.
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
    // The written values differ from the defaults, false against true and 3 against 7, so a lost
    // write cannot pass for a stored one. The strict reads below would throw if the type had
    // changed on the way.
    flag.write(*store, false);
    mode.write(*store, QStringLiteral("dark"));
    count.write(*store, 3);

    auto reopened = open();
    EXPECT_FALSE(flag.readStrict(*reopened));
    EXPECT_EQ(mode.readStrict(*reopened), QStringLiteral("dark"));
    EXPECT_EQ(count.readStrict(*reopened), 3);
    EXPECT_EQ(reopened->getBool(QStringLiteral("flag")), false); // a JSON bool, not a text

    // Reset removes the key instead of storing the default, so a Pref with another default for
    // this key would then read its own.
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
    // An integer under the key reads as none, just like an absent key, so a caller that must tell
    // the two apart needs the strict read.
    store->setInt(QStringLiteral("folder"), 1);
    EXPECT_EQ(folder.read(*store), std::nullopt);
    EXPECT_THROW(folder.readStrict(*store), PrefsTypeError);
}

// A list is a JSON array of texts on disk, in order; an odd item is skipped, another type reads as the default.
TEST_F(PrefTest, TextListKeepsOrderAsAJsonArrayAndSkipsOddItems) {
    // The default is a list with one item so that a stored empty list can be told from an absent
    // one.
    const Pref<QStringList> recent{"recent", {QStringLiteral("x")}};
    auto store = open();
    EXPECT_EQ(recent.read(*store), QStringList{QStringLiteral("x")});

    // The repeated "b" shows that the list is kept as a sequence and not reduced to distinct
    // items.
    recent.write(*store, {QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")});
    auto reopened = open();
    EXPECT_EQ(recent.readStrict(*reopened),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(reopened->raw(QStringLiteral("recent")), (boost::json::array{"b", "a", "b"}));

    recent.write(*store, {});
    EXPECT_EQ(open()->raw(QStringLiteral("recent")), boost::json::array{}); // empty is kept, not the default
    EXPECT_EQ(recent.read(*open()), QStringList{});

    // The number is not turned into text and the inner array is not flattened, so only "a" and "c"
    // remain.
    store->setRaw(QStringLiteral("recent"), boost::json::array{"a", 1, nullptr, "c", boost::json::array{"d"}});
    EXPECT_EQ(recent.read(*store), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

    // A lone text is not taken for a list of one item: it counts as a wrong type as a whole.
    store->setString(QStringLiteral("recent"), QStringLiteral("a"));
    EXPECT_EQ(recent.read(*store), QStringList{QStringLiteral("x")});
    EXPECT_THROW(recent.readStrict(*store), PrefsTypeError);
}

TEST_F(PrefTest, MemberPrefKeepsOneValuePerMemberAndTheBaseKeyWithoutOne) {
    const MemberPref<bool> consent{"consent_v1", false};
    struct Case {
        Pref<bool> pref;
        const char* key;
    };
    // The key is the base, an underscore and the member, so the text "42" and the number 42 share
    // one key. An empty optional or a null text leaves the base key without an underscore.
    const Case cases[] = {
        {consent.of(QStringLiteral("42")), "consent_v1_42"},
        {consent.of(std::optional<QString>(QStringLiteral("u-7"))), "consent_v1_u-7"},
        {consent.of(qint64(42)), "consent_v1_42"},
        {consent.of(qint64(-3)), "consent_v1_-3"},
        {consent.of(std::optional<QString>()), "consent_v1"},
        {consent.of(QString()), "consent_v1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pref.key(), QString::fromLatin1(c.key));
        EXPECT_FALSE(c.pref.defaultValue());
    }

    auto store = open();
    // Written through the text form and read through the number form. Member 43 and the base key
    // stay at the default false, so one member's value does not leak to another.
    consent.of(QStringLiteral("42")).write(*store, true);
    EXPECT_TRUE(consent.of(qint64(42)).read(*open()));
    EXPECT_FALSE(consent.of(QStringLiteral("43")).read(*store));
    EXPECT_FALSE(consent.of(std::optional<QString>()).read(*store));
}
