/*
 * Tests that KeyedListModel turns a whole new list into row-level signals a view can follow. A
 * ModelMirror listens to the model and keeps its own rows and a log of signals; after an update
 * its rows must equal the model's items. A table fixes the signals for chosen changes, and a
 * random walk looks for combinations the table lacks. The remaining tests cover items without
 * equality, an explicit reset and an update made from inside a slot.
 */
#include "kit/models/keyed_list_model.h"
#include "tests/kit/models/model_mirror.h"

#include <gtest/gtest.h>

#include <QPersistentModelIndex>

#include <map>
#include <set>
#include <random>

using namespace vl::kit;
using vl::kit::testing::ModelMirror;

namespace {

// The key says which row an item is, and the equality, which includes the value, says whether a
// surviving row has changed.
struct Item {
    QString key;
    QString value;
    bool operator==(const Item&) const = default;
};

void PrintTo(const Item& item, std::ostream* out) { *out << item.key.toStdString() << ':' << item.value.toStdString(); }

// "a b:2 c" is three items keyed a, b and c; b's value is "2".
std::vector<Item> items(const QString& text) {
    std::vector<Item> out;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        // The word is split at its first colon, so "a:1:2" would have the value "1:2". A word
        // without a colon gets an empty value, and an empty text gives an empty list.
        const qsizetype colon = word.indexOf(':');
        out.push_back(colon < 0 ? Item{word, {}} : Item{word.left(colon), word.mid(colon + 1)});
    }
    return out;
}

using ItemModel = KeyedListModel<Item>;

QString keyOf(const Item& item) { return item.key; }

// Built on the heap because a Qt model is a QObject and cannot be copied. Its display text is key,
// colon, value, so an item with no value shows as "a:".
std::unique_ptr<ItemModel> makeModel() {
    return std::make_unique<ItemModel>(
        keyOf,
        [](const Item& item, int role) -> QVariant {
            return role == Qt::DisplayRole ? QVariant(item.key + ':' + item.value) : QVariant();
        },
        QHash<int, QByteArray>{{Qt::DisplayRole, "display"}});
}

struct Transition {
    // Becomes the test's name, so it must be unique and made of letters and digits.
    const char* name;
    QString from;
    QString to;
    QString expected; // the model's rows afterwards
    // An entry gives the signal and its first and last row. After ">" comes the row the block is
    // put in front of, counted before the move: "move 1-1>4" takes b out of "a b c d e" and leaves
    // it at row 3.
    QStringList signalLog;
};

// Signals come in a fixed order: removals from the bottom up, then moves, insertions and changes.
// In "Mixed", removing rows 3 and 1 leaves a c e, the move gives e a c, x goes in at 2 and y at 4,
// and then rows 0 and 3 report their new values. Row numbers refer to the list as it stands at
// that step, so another order would need other numbers.
const Transition kTransitions[] = {
    {"EmptyToItems", "", "a b c", "a b c", {"insert 0-2"}},
    {"ItemsToEmpty", "a b c", "", "", {"remove 0-2"}},
    {"InsertAtFront", "b c", "a b c", "a b c", {"insert 0-0"}},
    {"InsertInMiddle", "a c", "a b c", "a b c", {"insert 1-1"}},
    {"InsertAtEnd", "a b", "a b c", "a b c", {"insert 2-2"}},
    {"InsertSeveralRuns", "b d", "a b c x d e", "a b c x d e", {"insert 0-0", "insert 2-3", "insert 5-5"}},
    {"RemoveScattered", "a b c d e", "a c e", "a c e", {"remove 3-3", "remove 1-1"}},
    {"RemoveRun", "a b c d e", "a e", "a e", {"remove 1-3"}},
    {"MoveUp", "a b c d e", "a d b c e", "a d b c e", {"move 3-3>1"}},
    {"MoveDown", "a b c d e", "a c d b e", "a c d b e", {"move 1-1>4"}},
    {"MoveLastToFront", "a b c d", "d a b c", "d a b c", {"move 3-3>0"}},
    {"MoveFirstToEnd", "a b c d", "b c d a", "b c d a", {"move 0-0>4"}},
    {"SwapNeighbours", "a b c", "b a c", "b a c", {"move 1-1>0"}},
    {"SwapApart", "a b c d e", "a d c b e", "a d c b e", {"move 3-3>1", "move 3-3>2"}},
    {"BlockMovesAsOne", "a b c d e f", "d e f a b c", "d e f a b c", {"move 3-5>0"}},
    {"Reverse", "a b c d e", "e d c b a", "e d c b a", {"move 4-4>0", "move 4-4>1", "move 4-4>2", "move 4-4>3"}},
    {"AllKeysReplaced", "a b", "c d", "c d", {"remove 0-1", "insert 0-1"}},
    {"Mixed",
     "a b c d e",
     "e:2 a x c:2 y",
     "e:2 a x c:2 y",
     {"remove 3-3", "remove 1-1", "move 2-2>0", "insert 2-2", "insert 4-4", "change 0-0", "change 3-3"}},
    {"MovedAndChanged", "a b c", "c:1 a b", "c:1 a b", {"move 2-2>0", "change 0-0"}},
    {"ValueChangeOnly", "a b c d", "a b:1 c:1 d:1", "a b:1 c:1 d:1", {"change 1-3"}},
    {"ValueChangesApart", "a b c d", "a:1 b c d:1", "a:1 b c d:1", {"change 0-0", "change 3-3"}},
    {"Unchanged", "a b c", "a b c", "a b c", {}},
    // Later duplicates are dropped, in the incoming list as in the first one.
    {"DuplicateKeysKeepTheFirst", "a b", "a c a:2 b c:9", "a c b", {"insert 1-1"}},
    {"DuplicatesInTheFirstList", "a a:1 b", "b a:2 b:3", "b a:2", {"move 1-1>0", "change 1-1"}},
};

void PrintTo(const Transition& t, std::ostream* out) { *out << t.name; }

class Transitions : public ::testing::TestWithParam<Transition> {};

TEST_P(Transitions, PublishRowLevelSignalsThatLeadAViewToTheTarget) {
    const Transition& t = GetParam();
    auto model = makeModel();
    // The mirror has to be attached before the first list is set, so that it sees those rows
    // inserted.
    ModelMirror<ItemModel> view(*model, keyOf);
    model->setItems(items(t.from));
    ASSERT_EQ(view.rows, model->items());

    // Persistent indexes are taken before the update, one for each key, the way a view holds its
    // selection or current row.
    std::map<QString, QPersistentModelIndex> held;
    for (int row = 0; row < model->rowCount(); ++row)
        held.emplace(model->item(row).key, QPersistentModelIndex(model->index(row)));
    // Drops the signals of the first fill, so the log below holds those of the tested update
    // alone.
    view.log.clear();

    model->setItems(items(t.to));

    const std::vector<Item> expected = items(t.expected);
    EXPECT_EQ(model->items(), expected);
    EXPECT_EQ(view.rows, expected) << "the signals describe a different list";
    EXPECT_EQ(view.log, t.signalLog);
    // Looks up keys and data again for all rows, since a stale key-to-row map would not show in
    // the list itself.
    for (int row = 0; row < int(expected.size()); ++row) {
        EXPECT_EQ(model->rowOf(expected[std::size_t(row)].key), row);
        EXPECT_EQ(model->data(model->index(row)).toString(),
                  expected[std::size_t(row)].key + ':' + expected[std::size_t(row)].value);
    }
    // Qt moves persistent indexes along with the signals. A surviving row must keep its index at
    // its new place, which would fail if a move were published as a removal and an insertion.
    for (const auto& [key, index] : held) {
        const int row = model->rowOf(key);
        if (row < 0) {
            EXPECT_FALSE(index.isValid()) << "index of removed " << key.toStdString();
        } else {
            EXPECT_EQ(index.row(), row) << "index of " << key.toStdString();
        }
    }
    EXPECT_EQ(model->rowOf(QStringLiteral("nowhere")), -1);
}

INSTANTIATE_TEST_SUITE_P(KeyedListModel, Transitions, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

// Long random walks over one model: every step must still read as row-level signals a view can follow.
TEST(KeyedListModel, RandomTransitionsStayConsistent) {
    struct Row {
        int id;
        int value;
        bool operator==(const Row&) const = default;
    };
    using RowModel = KeyedListModel<Row, int>;
    // The key is an int here, which also exercises the model with a key type other than text.
    auto idOf = [](const Row& row) { return row.id; };
    RowModel model(idOf,
                   [](const Row& row, int role) { return role == Qt::DisplayRole ? QVariant(row.value) : QVariant(); });
    ModelMirror<RowModel> view(model, idOf);
    // A fixed seed makes a failing step number repeatable.
    std::mt19937 random(16);
    for (int step = 0; step < 400; ++step) {
        std::vector<Row> next;
        const int size = int(random() % 40);
        // Up to 39 rows draw from 50 ids and three values, so one step mixes repeated ids, kept
        // rows, new rows and changed values.
        for (int i = 0; i < size; ++i)
            next.push_back(Row{int(random() % 50), int(random() % 3)}); // some duplicates, some value changes
        // Independent lists share few rows, so pure reorders get steps of their own. An empty
        // model has nothing to shuffle and keeps the random list.
        if (step % 3 == 0 && !model.items().empty()) { // a permutation of the current rows, as a reorder would give
            next = model.items();
            std::shuffle(next.begin(), next.end(), random);
        }
        view.log.clear();
        model.setItems(next);

        // The expected list is worked out separately from the model: the first row with an id
        // stays and later ones are dropped.
        std::vector<Row> expected;
        std::set<int> seen;
        for (const Row& row : next) {
            if (seen.insert(row.id).second)
                expected.push_back(row);
        }
        // Stops at the first bad step, because later ones would start from a model that is already
        // wrong.
        ASSERT_EQ(model.items(), expected) << "step " << step;
        ASSERT_EQ(view.rows, expected) << "step " << step;
        ASSERT_FALSE(view.log.contains(QStringLiteral("reset"))) << "step " << step;
        for (int row = 0; row < int(expected.size()); ++row)
            ASSERT_EQ(model.rowOf(expected[std::size_t(row)].id), row);
    }
}

TEST(KeyedListModel, WithoutEqualityEverySurvivingRowIsReportedChanged) {
    // Has no operator==, so the model cannot tell whether a kept row's value is still the same.
    struct Plain {
        QString key;
        int value;
    };
    auto keyOfPlain = [](const Plain& p) { return p.key; };
    KeyedListModel<Plain> model(
        keyOfPlain, [](const Plain& p, int role) { return role == Qt::DisplayRole ? QVariant(p.value) : QVariant(); });
    // Qt's own checker watches the signals and aborts the run if they break the rules for models.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems({{"a", 1}, {"b", 2}, {"c", 3}});
    QStringList log;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex& top, const QModelIndex& bottom) {
                         log << QStringLiteral("%1-%2").arg(top.row()).arg(bottom.row());
                     });
    model.setItems({{"a", 1}, {"x", 0}, {"c", 4}});
    // Row 0 is reported although a still holds 1. Row 1 is new and was announced by its insertion,
    // so it splits the changes into two ranges.
    EXPECT_EQ(log, (QStringList{"0-0", "2-2"}));
    EXPECT_EQ(model.data(model.index(2)).toInt(), 4);
}

TEST(KeyedListModel, ResetOnlyWhenAskedAndDropsDuplicates) {
    auto model = makeModel();
    ModelMirror<ItemModel> view(*model, keyOf);
    model->setItems(items("a b c"));
    view.log.clear();
    // The second x is dropped, as it is by setItems, but the whole change is a single reset
    // signal.
    model->reset(items("x y x:2"));
    EXPECT_EQ(view.log, QStringList{"reset"});
    EXPECT_EQ(model->items(), items("x y"));
    EXPECT_EQ(view.rows, items("x y"));
    EXPECT_EQ(model->rowOf("y"), 1);
    // The old keys must be gone from the lookup as well as from the rows.
    EXPECT_EQ(model->rowOf("a"), -1);
}

// A slot that answers an update with another list (a view refilling a filter, say): the second list
// follows the first once the first is fully published.
TEST(KeyedListModel, UpdateFromASlotIsAppliedAfterTheCurrentOne) {
    auto model = makeModel();
    ModelMirror<ItemModel> view(*model, keyOf);
    model->setItems(items("a b"));
    bool answered = false;
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, model.get(), [&] {
        // exchange returns the old flag and sets it, so the slot answers once however many
        // insertions follow.
        if (!std::exchange(answered, true))
            model->setItems(items("c:1 a"));
    });
    view.log.clear();
    // Inserting c triggers the slot, which asks for "c:1 a" while this call is still at work. If
    // that list were applied at once, the signals of the two updates would mix and the mirror
    // would end up with other rows than the model.
    model->setItems(items("a b c"));
    EXPECT_EQ(model->items(), items("c:1 a"));
    EXPECT_EQ(view.rows, items("c:1 a"));
    EXPECT_FALSE(view.log.contains("reset"));
    EXPECT_EQ(model->rowOf("c"), 0);
}

} // namespace
