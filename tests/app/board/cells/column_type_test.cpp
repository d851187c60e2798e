/*
 * Pins the column type table: the fixed index and text form of types, and the lookup from a stored
 * block type string to its metadata. The lookup hands out pointers to shared constants, so the
 * tests compare addresses as well as contents. Several keys may lead to one type, and a string
 * that matches no key falls back to the unknown type.
 */
#include "app/board/cells/column_type.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace vl;

// Inserting or reordering an enumerator shifts the later indexes and fails here. The unknown type
// comes last, at 39, which makes the count 40.
TEST(ColumnType, IndexesAndTextFormsAreFixed) {
    EXPECT_EQ(columnTypeIndex(ColumnType::textBlock), 0);
    EXPECT_EQ(columnTypeIndex(ColumnType::numberBlock), 8);
    EXPECT_EQ(columnTypeIndex(ColumnType::percentageBlock), 10);
    EXPECT_EQ(columnTypeIndex(ColumnType::imageBlock), 27);
    EXPECT_EQ(columnTypeIndex(ColumnType::switchBlock), 29);
    EXPECT_EQ(columnTypeIndex(ColumnType::checkboxBlock), 30);
    EXPECT_EQ(columnTypeIndex(ColumnType::uniqueIdBlock), 31);
    EXPECT_EQ(columnTypeIndex(ColumnType::timerBlock), 33);
    EXPECT_EQ(columnTypeIndex(ColumnType::connectionBlock), 36);
    EXPECT_EQ(columnTypeIndex(ColumnType::unknown), 39);
    EXPECT_EQ(kColumnTypeCount, 40);
    EXPECT_EQ(columnTypeText(ColumnType::dateBlock), "ColumnType.dateBlock");
    EXPECT_EQ(columnTypeText(ColumnType::singleSelectionBlock), "ColumnType.singleSelectionBlock");
    EXPECT_EQ(columnTypeText(ColumnType::unknown), "ColumnType.unknown");
}

TEST(ColumnType, EveryBlockTypeFindsItsOneMeta) {
    const auto& map = blockTypeMap();
    // The 42 keys are 39 types plus three aliases. ASSERT guards the fixed positions read below.
    ASSERT_EQ(map.size(), 42u);
    // Aliases sit where they were added: formulas after the vote block, automation after the click block.
    EXPECT_EQ(map[23].first, "vote_block");
    EXPECT_EQ(map[24].first, "formula_block");
    EXPECT_EQ(map[25].first, "quick_formula_block");
    EXPECT_EQ(map[26].first, "click_block");
    EXPECT_EQ(map[27].first, "automation_block");
    QSet<int> seen;
    for (const auto& [key, meta] : map) {
        // The length is passed along so that the conversion does not rely on a terminating zero.
        const ColumnTypeMeta* found = metaForBlockType(QString::fromLatin1(key.data(), qsizetype(key.size())));
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found, meta) << key; // one constant, found by identity
        EXPECT_EQ(found, &columnTypeMeta(found->type)) << key;
        // Collecting indexes folds the aliases together: formula_block and quick_formula_block add
        // nothing beyond number_block, nor automation_block beyond click_block.
        seen.insert(found->index());
    }
    EXPECT_EQ(seen.size(), 39); // every type but unknown has a key
    EXPECT_FALSE(seen.contains(39));

    EXPECT_EQ(metaForBlockType(QStringLiteral("formula_block"))->type, ColumnType::numberBlock);
    EXPECT_EQ(metaForBlockType(QStringLiteral("quick_formula_block"))->type, ColumnType::numberBlock);
    EXPECT_EQ(metaForBlockType(QStringLiteral("automation_block"))->type, ColumnType::clickBlock);
    EXPECT_EQ(metaForBlockType(QStringLiteral("row_connection_block"))->index(), 37);
}

// Matching is exact: a capital letter or a blank on either side is enough to miss, and an absent
// value and a null string miss as well. One lookup reports a miss as null, the other as the shared
// unknown entry.
TEST(ColumnType, UnknownBlockTypesReadAsUnknown) {
    const std::optional<QString> cases[] = {std::nullopt,
                                            QString(),
                                            QStringLiteral("Date_Block"),
                                            QStringLiteral(" date_block"),
                                            QStringLiteral("date_block "),
                                            QStringLiteral("sparkle_block")};
    for (const auto& blockType : cases) {
        SCOPED_TRACE(blockType.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(metaForBlockType(blockType), nullptr);
        EXPECT_EQ(&metaForBlockTypeOrUnknown(blockType), &columnTypeMeta(ColumnType::unknown));
        EXPECT_FALSE(isMaskedColumnType(blockType));
    }
}

// This looks at the column's own block type only. A row connection reads as unmasked here even
// when it points to a password column; displaying the cell value handles that case.
TEST(ColumnType, OnlyPasswordColumnsAreMasked) {
    for (const auto& [key, meta] : blockTypeMap()) {
        const QString blockType = QString::fromLatin1(key.data(), qsizetype(key.size()));
        EXPECT_EQ(isMaskedColumnType(blockType), blockType == "password_block") << key;
    }
}
