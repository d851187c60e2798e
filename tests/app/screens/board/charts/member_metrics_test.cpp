/*
 * Checks the figures the member chart derives from viewer rows, along with the two helpers that
 * read person cells and pick out one member's rows. Cells are built as plain strings, passed
 * through slotMetric with a column type, and the displayed text is compared whole, so wording,
 * rounding and separators all count. The locale and the current date are fixed, which keeps the
 * expected strings stable.
 */
#include "app/screens/board/charts/member_metrics.h"
#include "app/l10n/localization_scope.h"

#include <gtest/gtest.h>

namespace vl::charts {
namespace {

// The default id 5 has to match the "5" key that rowsOf writes; with another id the metric would
// find no cell in those rows.
ViewerColumnDto metricColumn(const char* blockType, std::int64_t id = 5) {
    ViewerColumnDto c;
    c.columnId = id;
    c.blockType = QString::fromLatin1(blockType);
    return c;
}

// Member rows holding one cell each in metricColumn 5; nullptr leaves the cell out.
QList<ViewerRowDto> rowsOf(std::initializer_list<const char*> cells) {
    QList<ViewerRowDto> rows;
    for (const char* cell : cells) {
        ViewerRowDto r;
        // A row without the cell is still appended, so it counts towards the row total just as an
        // empty string does.
        if (cell)
            r.cells.insert(QStringLiteral("5"), QString::fromUtf8(cell));
        rows.append(r);
    }
    return rows;
}

class MemberMetrics : public ::testing::Test {
protected:
    void SetUp() override { scope_.setLocale(QStringLiteral("en")); }

    // Returns the main figure followed by its secondary one in parentheses, when there is one.
    QString figure(const char* blockType, const QList<ViewerRowDto>& rows,
                   const std::optional<QString>& mode = std::nullopt, const MemberDirectory& directory = {}) {
        // Member 12 is the one being charted, and 2024-06-01 stands as today, which decides
        // whether a deadline is overdue or upcoming.
        return slotMetric(metricColumn(blockType), mode, scope_.localizations(), QStringLiteral("en"), rows, 12,
                          directory, QDate(2024, 6, 1))
            .display();
    }

    LocalizationScope scope_;
};

TEST_F(MemberMetrics, PersonCellsAndMemberRows) {
    // An entry needs both a name and an id: "(3)" has no name and "Robin" no id, so both are
    // dropped. An id of 0 is rejected as well.
    EXPECT_EQ(parseUserIdsFromCell("Alex(12), Sam(7),  (3), Robin"), (QList<std::int64_t>{12, 7}));
    EXPECT_TRUE(parseUserIdsFromCell("Alex(0)").isEmpty());
    EXPECT_TRUE(parseUserIdsFromCell({}).isEmpty());

    const QList<ViewerColumnDto> columns{metricColumn("user_block", 1), metricColumn("user_block", 2),
                                         metricColumn("text_block", 3)};
    ViewerRowDto both;
    both.cells = {{"1", "Alex(12)"}, {"2", "Alex(12), Sam(7)"}};
    ViewerRowDto other;
    other.cells = {{"1", "Sam(7)"}, {"3", "Alex(12)"}};
    // The first row names member 12 in two person columns yet counts once. The second names them
    // only in a text_block, which does not make the row theirs.
    EXPECT_EQ(userScopedRows({both, other}, columns, 12).size(), 1);
    EXPECT_EQ(userScopedRows({both, other}, columns, 7).size(), 2);
    EXPECT_TRUE(userScopedRows({both, other}, {metricColumn("text_block", 1)}, 12).isEmpty());
}

// The figure of each metricColumn type over a member's rows, as the member chart shows it.
TEST_F(MemberMetrics, FiguresByColumnType) {
    // Ten of the twelve rows count as filled, giving 83.3%: the single space counts, while the
    // missing cell and the empty string do not.
    QList<ViewerRowDto> twelve = rowsOf({"a", "b", "c", "d", "e", "f", "g", "h", " ", "j", nullptr, ""});
    // Worked figures: progress takes the empty cell as 0, so (100 + 50 + 0) / 3 is 50.0%, and
    // "completion" mode swaps the two parts. Rating leaves out zeros and unreadable cells, so 4, 5
    // and 3 average 4.0. Timer adds 3600 seconds to 1:30:00 for 2:30, a mean of 1:15. Files add 2
    // + 0 + 3 + 1 for 6, or 1.5 per row. In the deadline case three entries are completed whatever
    // their date, 2024-05-01 is overdue, 2024-07-01 is upcoming, and "someday" is skipped.
    const struct {
        const char* name;
        const char* blockType;
        QList<ViewerRowDto> rows;
        std::optional<QString> mode;
        QString expected;
    } cases[] = {
        {"text", "text_block", twelve, {}, "12 (10 (83.3%))"},
        {"password counts only", "password_block", rowsOf({"secret", ""}), {}, "2 (1 (50.0%))"},
        {"no member row", "text_block", {}, {}, "—"},
        {"currency", "currency_block", rowsOf({"1000", "2500", "abc"}), {}, "₩ 3,500 (₩ 2,500)"},
        {"number", "number_block", rowsOf({"1", "2", "4"}), {}, "7 (2.33)"},
        {"number even", "number_block", rowsOf({"2", "4"}), {}, "6 (3)"},
        {"no numbers", "number_block", rowsOf({"x"}), {}, "— (No records)"},
        {"percentage", "percentage_block", rowsOf({"100", "50"}), {}, "75.0% (1 items)"},
        {"progress", "progress_block", rowsOf({"100", "50", ""}), {}, "50.0% (1 items)"},
        {"progress completion", "progress_block", rowsOf({"100", "50", ""}), "completion", "1 items (50.0%)"},
        {"rating", "rating_block", rowsOf({R"({"a":4,"b":0,"c":5})", "3", "0", "x"}), {}, "★ 4.0 (★ 3.0)"},
        // Read exactly: a parse one step off shows 1.1.
        {"rating exact", "rating_block", rowsOf({R"({"a":1.1500000000000001})"}), {}, "★ 1.2"},
        {"rating malformed", "rating_block", rowsOf({R"({"a":4)", "2"}), {}, "★ 2.0"},
        {"timer", "timer_block", rowsOf({"3600", "1:30:00"}), {}, "2:30 (1:15)"},
        {"link", "link_block", rowsOf({"https://a.com/x", "https://a.com/y", "http://b.org"}), {}, "3 (2)"},
        {"no link", "link_block", rowsOf({""}), {}, "0"},
        {"checkbox", "checkbox_block", rowsOf({"checked", "unchecked", "checked"}), {}, "66.7% (2/3)"},
        {"single selection",
         "single_selection_block",
         rowsOf({"Doing", "Done", "Done", "Todo", "Done", "Doing", "X"}),
         {},
         "Done (Done 3 · Doing 2 · Todo 1)"},
        {"multi selection",
         "multi_selection_block",
         rowsOf({"red, blue", "red", "green,red"}),
         {},
         "red (red(3), blue(1), green(1))"},
        {"tags", "tag_block", rowsOf({"x  y", "y,,z"}), {}, "y (y(2), x(1), z(1))"},
        {"dates", "date_block", rowsOf({"2024-03-05", "2023-01-02T10:00:00Z", "nope"}), {}, "2024-03-05 (2023-01-02)"},
        {"no dates", "date_time_block", rowsOf({"soon"}), {}, "— (No dates)"},
        // Both sides of a period are dates.
        {"period",
         "period_block",
         rowsOf({"2024-03-01~2024-03-09T10:00", "2024-02-01 ~ 2024-02-03"}),
         {},
         "2024-03-09 (2024-02-01)"},
        {"deadline",
         "deadline_block",
         rowsOf({"2024-05-01", "2024-05-01|완료", R"({"date":"2024-07-01","completed":false})",
                 R"({"date":"2024-01-01","completed":true})", "2024-08-01|done", "someday"}),
         {},
         "Overdue 1 · Upcoming 1 (3 / 1 / 1)"},
        // A file cell counts the files it lists.
        {"files",
         "file_block",
         rowsOf({R"([{"fileName":"a.pdf"},{"fileName":"b.pdf"}])", "[]", "3 files", "x"}),
         {},
         "6 (1.5)"},
        {"no files", "image_block", rowsOf({"[]"}), {}, "0"},
    };
    // A mismatch does not stop the loop, and the case name in the message tells which entry
    // differed.
    for (const auto& c : cases)
        EXPECT_EQ(figure(c.blockType, c.rows, c.mode), c.expected) << c.name;
}

TEST_F(MemberMetrics, Collaborators) {
    MemberDirectory directory;
    UserListItemDto sam;
    sam.id = 7;
    sam.name = QStringLiteral("Sam");
    directory.insert(7, sam);
    // Member 12 is left out of their own collaborators, so Sam with three rows leads Robin with
    // two.
    const auto rows = rowsOf({"Alex(12), Sam(7)", "Sam(7), Robin(9)", "Robin(9), Sam(7), Alex(12)", "Alex(12)"});
    EXPECT_EQ(figure("user_block", rows, {}, directory), "2 people (Sam (3 times))");
    // The shown name comes from the directory, not the cell: Robin is missing there and appears as
    // "?".
    EXPECT_EQ(figure("user_block", rowsOf({"Robin(9)"}), {}, directory), "1 people (? (1 times))");
    EXPECT_EQ(figure("user_block", rowsOf({"Alex(12)"}), {}, directory), "— (No collaborators)");
}

TEST_F(MemberMetrics, TextsFollowTheLanguage) {
    scope_.setLocale(QStringLiteral("ko"));
    // The language is given twice, through the localizations and as the locale argument, so both
    // must be Korean here. The date is omitted because a percentage does not depend on it.
    EXPECT_EQ(slotMetric(metricColumn("percentage_block"), {}, scope_.localizations(), "ko", rowsOf({"100"}), 12, {})
                  .display(),
              "100.0% (1건)");
}

} // namespace
} // namespace vl::charts
