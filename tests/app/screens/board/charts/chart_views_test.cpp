#include "app/api/user_api.h"
#include "app/board/board_data_source.h"
#include "app/board/cells/cell_display.h"
#include "app/screens/board/charts/chart_painters.h"
#include "app/screens/board/charts/chart_view.h"
#include "app/screens/board/charts/member_chart_view.h"
#include "app/l10n/localization_scope.h"
#include "tests/support/app_look.h"
#include "kit/http/http_error.h"
#include "kit/state/provider_container.h"
#include "kit/theme/theme_manager.h"
#include "kit/ui/icon_font.h"
#include "tests/app/board/widget_config.h"
#include "tests/support/await.h"

#include <boost/json/parse.hpp>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace vl::charts {
namespace {

// Answers from memory at once; counts the requests and can fail them.
class FakeSource final : public BoardDataSource {
public:
    ViewerMetaDto meta;
    QList<ViewerRowDto> rows;
    std::exception_ptr failure;
    int metaCalls = 0;
    int rowsCalls = 0;
    std::int64_t lastLimit = 0;
    std::optional<QString> lastWidgetId;

    QCoro::Task<ViewerMetaDto> loadMeta(std::int64_t, std::optional<QString> widgetId) override {
        ++metaCalls;
        lastWidgetId = widgetId;
        if (failure)
            std::rethrow_exception(failure);
        auto copy = meta;
        co_return copy;
    }
    QCoro::Task<ViewerRowsDto> loadRows(std::int64_t, std::int64_t limit, std::int64_t,
                                        std::optional<QString>) override {
        ++rowsCalls;
        lastLimit = limit;
        if (failure)
            std::rethrow_exception(failure);
        ViewerRowsDto answer{rows, rows.size()};
        co_return answer;
    }
    QCoro::Task<ViewerGroupedRowsDto> loadGroupedRows(std::int64_t, QString, std::optional<QString>) override {
        co_return ViewerGroupedRowsDto{};
    }
    QCoro::Task<ViewerRowsDto> loadGroupRows(std::int64_t, QString, QString, std::int64_t,
                                             std::optional<QString>) override {
        co_return ViewerRowsDto{};
    }
    QCoro::Task<ViewerRowsDto> loadSubGridRows(std::int64_t, std::int64_t, std::int64_t) override {
        co_return ViewerRowsDto{};
    }
    QCoro::Task<ViewerAddRowResponseDto> addRow(std::int64_t) override { co_return ViewerAddRowResponseDto{}; }
    QCoro::Task<ViewerChangesResponseDto> saveChanges(std::int64_t, ViewerChangesRequest) override {
        co_return ViewerChangesResponseDto{};
    }
};

// A directory per company; the test switches the company between sign-ins.
class FakeUsers final : public UserApi {
public:
    QList<UserListItemDto> users;
    int calls = 0;
    QCoro::Task<GetUsersResponseDto> getUserList() override {
        ++calls;
        GetUsersResponseDto answer{users};
        co_return answer;
    }
};

std::exception_ptr readDenied() {
    kit::http::Response response;
    response.statusCode = 403;
    response.data = boost::json::parse(R"({"error":"TABLE_READ_DENIED"})");
    return std::make_exception_ptr(
        kit::http::HttpError(kit::http::ErrorKind::badResponse, {}, response, QStringLiteral("forbidden")));
}

ViewerColumnDto col(std::int64_t id, const char* name, const char* blockType) {
    ViewerColumnDto c;
    c.columnId = id;
    c.columnName = QString::fromUtf8(name);
    c.blockType = QString::fromLatin1(blockType);
    return c;
}

UserListItemDto user(std::int64_t id, const char* name, bool deleted = false) {
    UserListItemDto u;
    u.id = id;
    u.name = QString::fromUtf8(name);
    u.isDeleted = deleted;
    return u;
}

WidgetConfigDto widget(const char* type, const char* properties, std::optional<std::int64_t> table = 31) {
    return test::widgetConfig("w-1", type, properties, table);
}

class ChartViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::loadAppLook(); }

    void SetUp() override {
        scope_.setLocale(QStringLiteral("en"));
        setDark(false);
        source_ = std::make_shared<FakeSource>();
        users_ = std::make_shared<FakeUsers>();
        setUserApi(users_);
        frame_.dataSource = [this] { return std::static_pointer_cast<BoardDataSource>(source_); };
        frame_.readDeniedCard = [] {
            auto* card = new QLabel(QStringLiteral("denied"));
            card->setObjectName(QStringLiteral("table-read-denied-card"));
            return card;
        };
        seedSalesTable();
    }

    void TearDown() override { setUserApi(nullptr); }

    static void setDark(bool dark) { test::setDarkLook(dark); }

    // A table of regions, sales, costs, a status, an owner and a password.
    void seedSalesTable() {
        source_->meta.columns = {col(1, "Region", "text_block"),      col(2, "Sales", "number_block"),
                                 col(3, "Cost", "number_block"),      col(4, "Status", "single_selection_block"),
                                 col(5, "Owner", "user_block"),       col(6, "Secret", "password_block"),
                                 col(7, "Progress", "progress_block")};
        const char* regions[] = {"North", "South", "East", "West", "North", "South", "North", "", "East", "North"};
        const char* statuses[] = {"Done", "Doing", "Done", "Todo", "Done", "", "Doing", "Done", "Done", "Todo"};
        const char* owners[] = {"Alex(12)", "Sam(7)", "Alex(12), Sam(7)",   "Robin(9)", "Alex(12)", "Sam(7)",
                                "Alex(12)", "",       "Robin(9), Alex(12)", "Sam(7)"};
        for (int i = 0; i < 10; ++i) {
            ViewerRowDto r;
            r.rowNum = i + 1;
            r.cells = {{"1", regions[i]},
                       {"2", QString::number(1000 + i * 350)},
                       {"3", QString::number(400 + (i % 4) * 120)},
                       {"4", statuses[i]},
                       {"5", owners[i]},
                       {"6", i % 2 ? "hunter2" : "swordfish"},
                       {"7", QString::number(i * 12)}};
            source_->rows.append(r);
        }
    }

    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Shows the widget and lets the load finish.
    static void showAndSettle(QWidget& w) {
        w.resize(380, w.heightForWidth(380) > 0 ? w.heightForWidth(380) : 420);
        w.show();
        settle();
        w.adjustSize();
        w.resize(380, std::max(w.sizeHint().height(), 120));
        QApplication::processEvents();
    }

    static void savePng(QWidget& widget, const QString& name) { test::saveShot(widget, name); }
    static void saveBothThemes(QWidget& widget, const QString& name) { test::saveBothLooks(widget, name); }

    std::unique_ptr<QWidget> chart(const char* type, const char* properties) {
        return std::unique_ptr<QWidget>(makeChartView(container_, widget(type, properties), frame_));
    }

    LocalizationScope scope_;
    kit::ProviderContainer container_;
    std::shared_ptr<FakeSource> source_;
    std::shared_ptr<FakeUsers> users_;
    ChartWidgetFrame frame_;
};

// Every chart kind over the same table, saved light and dark.
TEST_F(ChartViews, EachKindDrawsItsChart) {
    const struct {
        const char* name;
        const char* type;
        const char* properties;
        const char* shows;
    } kinds[] = {
        {"bar_grouped", "barChart",
         R"({"titleConfig":{"text":"Sales by region"},"labelColumnField":1,"valueColumns":[{"columnField":2}]})",
         "barList"},
        {"bar_two_series", "barChart",
         R"({"titleConfig":{"text":"Sales and cost"},"labelColumnField":1,
             "valueColumns":[{"columnField":2,"aggregation":"avg"},{"columnField":3,"color":"#EC4899"}]})",
         "barList"},
        {"bar_single", "barChart",
         R"({"titleConfig":{"text":"Status"},"mode":"single","singleColumnField":4,"sortOrder":"asc"})", "barList"},
        {"line", "lineChart",
         R"({"titleConfig":{"text":"Sales trend"},"labelColumnField":1,
             "valueColumns":[{"columnField":2},{"columnField":3}]})",
         "lineChart"},
        {"pie", "pieChart", R"({"titleConfig":{"text":"Status share"},"mode":"single","singleColumnField":4})",
         "pieChart"},
        {"pie_grouped", "pieChart", R"({"labelColumnField":1,"valueColumnField":2,"maxGroups":3})", "pieChart"},
        {"scatter", "scatterChart", R"({"titleConfig":{"text":"Cost vs sales"},"xColumnField":3,"yColumnField":2})",
         "scatterChart"},
        {"card", "cardChart", R"({"title":"Total sales","columnField":2,"unit":"₩","unitPosition":"left"})",
         "chartCardValue"},
        {"gauge", "gaugeChart",
         R"({"titleConfig":{"text":"Average progress"},"columnField":7,"aggregation":"avg","unit":"%"})", "gaugeChart"},
    };
    for (const auto& kind : kinds) {
        auto view = chart(kind.type, kind.properties);
        showAndSettle(*view);
        EXPECT_NE(view->findChild<QWidget*>(QString::fromLatin1(kind.shows)), nullptr) << kind.name;
        saveBothThemes(*view, QStringLiteral("chart_") + QString::fromLatin1(kind.name));
    }
    EXPECT_EQ(source_->lastLimit, kChartRowLimit);
    EXPECT_EQ(source_->lastWidgetId, QStringLiteral("w-1"));
}

TEST_F(ChartViews, BarsLegendAndMaskedLabels) {
    // One value column: bars coloured by position, no legend.
    auto one = chart("barChart", R"({"labelColumnField":1,"valueColumns":[{"columnField":2}]})");
    showAndSettle(*one);
    auto* bars = one->findChild<BarList*>();
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(bars->barColor(1, 0), paletteColor(1));
    EXPECT_EQ(one->findChild<LegendRow*>(), nullptr);

    // Two: one colour per series and a legend naming the columns; a column the table lacks has no name.
    auto two =
        chart("barChart",
              R"({"labelColumnField":1,"valueColumns":[{"columnField":2},{"columnField":99,"color":"#000000"}]})");
    showAndSettle(*two);
    auto* legend = two->findChild<LegendRow*>();
    ASSERT_NE(legend, nullptr);
    ASSERT_EQ(legend->entries().size(), 2);
    EXPECT_EQ(legend->entries()[0].text, "Sales");
    EXPECT_EQ(legend->entries()[1].text, "");
    EXPECT_EQ(two->findChild<BarList*>()->barColor(0, 1), QColor(Qt::black));

    // A chart over the password column never shows a password.
    auto secret = chart("pieChart", R"({"mode":"single","singleColumnField":6})");
    showAndSettle(*secret);
    auto grouped = chart("barChart", R"({"labelColumnField":6,"valueColumns":[{"columnField":2}]})");
    showAndSettle(*grouped);
    ASSERT_NE(secret->findChild<PieChart*>(), nullptr);
    for (auto* w : secret->findChildren<QWidget*>())
        EXPECT_FALSE(w->accessibleName().contains(QStringLiteral("hunter2"))) << w->metaObject()->className();
    ASSERT_NE(grouped->findChild<BarList*>(), nullptr);
    EXPECT_EQ(grouped->findChild<BarList*>()->labels(), QStringList({kMaskedCellText, kMaskedCellText}));
    EXPECT_FALSE(grouped->findChild<BarList*>()->accessibleName().contains(QStringLiteral("swordfish")));
    EXPECT_TRUE(one->findChild<BarList*>()->accessibleName().startsWith(QStringLiteral("North: 10,650, South: ")));
}

TEST_F(ChartViews, LegendShowsWholeNamesAndWrapsOnlyWhenTooWide) {
    const QStringList names{QStringLiteral("Amount"),    QStringLiteral("Weighted"), QStringLiteral("Pipeline value"),
                            QStringLiteral("Won deals"), QStringLiteral("Cost"),     QStringLiteral("Open proposals"),
                            QStringLiteral("Quantity"),  QStringLiteral("Margin %")};
    QList<LegendEntry> entries;
    for (qsizetype i = 0; i < names.size(); ++i)
        entries.append({paletteColor(int(i)), names[i]});
    const LegendRow legend(entries);
    const struct {
        int width;
        bool oneLine;
    } widths[] = {{2000, true}, {600, false}, {150, false}};
    for (const auto& w : widths) {
        const QList<LegendRow::Placed> placed = legend.placeEntries(w.width);
        ASSERT_EQ(placed.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            EXPECT_EQ(placed[i].text, names[i]) << "at " << w.width;
            EXPECT_LE(placed[i].box.right(), w.width) << "at " << w.width;
        }
        EXPECT_EQ(placed.back().box.top() == 0, w.oneLine) << "at " << w.width;
        EXPECT_EQ(legend.heightForWidth(w.width), placed.back().box.bottom() + 1);
    }
    // Only an entry wider than a whole line is cut.
    EXPECT_NE(legend.placeEntries(40)[2].text, names[2]);
}

TEST_F(ChartViews, NoticesAndCard) {
    const struct {
        const char* type;
        const char* properties;
        const char* notice;
    } notices[] = {
        {"lineChart", R"({"mode":"single","singleColumnField":4})",
         "This chart isn’t set up yet. Please set it up on the web."},
        {"scatterChart", R"({"xColumnField":3})", "This chart isn’t set up yet. Please set it up on the web."},
        {"scatterChart", R"({"xColumnField":98,"yColumnField":99})", "No data to show"},
        {"cardChart", R"({"columnField":42})", "This chart isn’t set up yet. Please set it up on the web."},
    };
    for (const auto& n : notices) {
        auto view = chart(n.type, n.properties);
        showAndSettle(*view);
        auto* label = view->findChild<QLabel*>(QStringLiteral("chartNotice"));
        ASSERT_NE(label, nullptr) << n.properties;
        EXPECT_EQ(label->text(), QString::fromUtf8(n.notice)) << n.properties;
    }

    // The notices follow the language.
    auto scatter = chart("scatterChart", R"({"xColumnField":98,"yColumnField":99})");
    showAndSettle(*scatter);
    scope_.setLocale(QStringLiteral("ko"));
    settle();
    EXPECT_EQ(scatter->findChild<QLabel*>(QStringLiteral("chartNotice"))->text(), "표시할 데이터가 없어요");
    scope_.setLocale(QStringLiteral("en"));

    // No table: the notice and the title, no request.
    auto unset = std::unique_ptr<QWidget>(
        makeChartView(container_, widget("pieChart", R"({"titleConfig":{"text":"T"}})", std::nullopt), frame_));
    showAndSettle(*unset);
    EXPECT_EQ(source_->metaCalls, 5);
    EXPECT_NE(unset->findChild<QLabel*>(QStringLiteral("chartNotice")), nullptr);

    source_->rows.clear();
    auto empty = chart("cardChart", R"({"mode":"single","singleColumnField":4,"unit":"건"})");
    showAndSettle(*empty);
    EXPECT_EQ(empty->findChild<QLabel*>(QStringLiteral("chartCardValue"))->text(), "-건");
    auto matched = chart("cardChart", R"({"mode":"single","singleColumnField":4,"cardMatchValues":["Done","Todo"]})");
    showAndSettle(*matched);
    EXPECT_EQ(matched->findChild<QLabel*>(QStringLiteral("chartCardValue"))->text(), "0");
    EXPECT_EQ(matched->findChild<QLabel*>(QStringLiteral("chartCardCaption"))->text(), "Done · Todo");
    auto gauge = chart("gaugeChart", R"({"columnField":2,"aggregation":"avg"})");
    showAndSettle(*gauge);
    EXPECT_EQ(gauge->findChild<QLabel*>(QStringLiteral("chartGaugeValue"))->text(), "-");
    EXPECT_EQ(gauge->findChild<QLabel*>(QStringLiteral("chartGaugeRange"))->text(), "0 – 100");
}

// The gauge's empty track stands apart from the card it lies on, in both looks.
TEST_F(ChartViews, TheGaugesEmptyTrackShowsInBothLooks) {
    auto gauge = chart("gaugeChart", R"({"columnField":7,"aggregation":"avg","maxValue":1000})");
    showAndSettle(*gauge);
    auto* canvas = gauge->findChild<QWidget*>(QStringLiteral("gaugeChart"));
    ASSERT_NE(canvas, nullptr);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        test::setDarkLook(dark);
        settle();
        const QImage shot = gauge->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const auto at = [&](QPoint p) {
            p = canvas->mapTo(gauge.get(), p);
            return shot.pixelColor(qRound(p.x() * scale), qRound(p.y() * scale));
        };
        // The top of the half circle (8 px into the drawing, mid-stroke) is track alone at 5 % of the range;
        // the drawing's corner is the card.
        EXPECT_NE(at(QPoint(canvas->width() / 2, 8)), at(QPoint(2, 2)));
    }
    test::setDarkLook(false);
}

// Texts of the settings keep a leading U+FEFF: there it is a character, not a byte order mark.
TEST_F(ChartViews, SettingTextsKeepALeadingFeff) {
    const QString mark(QChar(0xFEFF));
    QStringList titles;
    frame_.card = [&titles](QWidget* content, const QString& title) {
        titles.append(title);
        return content;
    };
    auto card =
        chart("cardChart", R"({"mode":"single","singleColumnField":4,"cardMatchValues":["\uFEFFDone","Todo"]})");
    showAndSettle(*card);
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("chartCardCaption"))->text(), mark + "Done · Todo");
    auto members = std::unique_ptr<QWidget>(makeMemberChartView(
        container_, widget("memberChart", R"({"titleConfig":{"text":"\uFEFFTeam"},"selectedUserIds":[12],
            "columnSlots":[{"columnField":2}]})"),
        frame_));
    showAndSettle(*members);
    EXPECT_EQ(titles, QStringList({QString(), mark + "Team"}));
}

TEST_F(ChartViews, FailuresAndRetry) {
    source_->failure = readDenied();
    auto denied = chart("barChart", R"({"labelColumnField":1,"valueColumns":[{"columnField":2}]})");
    showAndSettle(*denied);
    EXPECT_NE(denied->findChild<QWidget*>(QStringLiteral("table-read-denied-card")), nullptr);
    EXPECT_EQ(denied->findChild<QPushButton*>(QStringLiteral("chartRetry")), nullptr);

    source_->failure = std::make_exception_ptr(std::runtime_error("boom"));
    auto failed = chart("barChart", R"({"labelColumnField":1,"valueColumns":[{"columnField":2}]})");
    showAndSettle(*failed);
    auto* retry = failed->findChild<QPushButton*>(QStringLiteral("chartRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Retry");
    saveBothThemes(*failed, QStringLiteral("chart_failed"));
    source_->failure = nullptr;
    QTest::mouseClick(retry, Qt::LeftButton);
    settle();
    EXPECT_NE(failed->findChild<BarList*>(), nullptr);
    EXPECT_EQ(failed->findChild<QPushButton*>(QStringLiteral("chartRetry")), nullptr);
}

TEST_F(ChartViews, MemberChartCards) {
    users_->users = {user(12, "Alex"), user(7, "Sam", true), user(9, "Robin")};
    auto view = std::unique_ptr<QWidget>(makeMemberChartView(
        container_, widget("memberChart", R"({"titleConfig":{"text":"Team"},"selectedUserIds":[12,7.9,"9",404,12],
            "columnSlots":[5,{"columnField":2},{"columnField":7,"displayMode":"completion"},{"columnField":5}]})"),
        frame_));
    showAndSettle(*view);
    const auto cards = view->findChildren<MemberCard*>();
    ASSERT_EQ(cards.size(), 3); // Alex, Sam, Alex again; "9" is a text and 404 is not in the directory
    EXPECT_EQ(cards[0]->nameText(), "Alex");
    EXPECT_EQ(cards[1]->nameText(), "Sam(Removed member)");
    const auto figures = cards[0]->findChildren<QLabel*>(QStringLiteral("memberFigure"));
    ASSERT_EQ(figures.size(), 2); // the fourth slot is never looked at
    EXPECT_EQ(figures[0]->text(), "12,000 (2,400)");
    EXPECT_EQ(figures[1]->text(), "0 items (48.0%)");
    saveBothThemes(*view, QStringLiteral("member_chart"));
    EXPECT_EQ(users_->calls, 1);

    source_->meta.columns.removeAt(4);
    auto noUsers = std::unique_ptr<QWidget>(makeMemberChartView(
        container_, widget("memberChart", R"({"selectedUserIds":[12],"columnSlots":[{"columnField":2}]})"), frame_));
    showAndSettle(*noUsers);
    EXPECT_EQ(noUsers->findChild<QLabel*>(QStringLiteral("chartNotice"))->text(), "No user type column.");
    EXPECT_EQ(users_->calls, 1); // one directory for every member chart

    auto unset = std::unique_ptr<QWidget>(
        makeMemberChartView(container_, widget("memberChart", R"({"selectedUserIds":[12]})"), frame_));
    showAndSettle(*unset);
    EXPECT_EQ(unset->findChild<QLabel*>(QStringLiteral("chartNotice"))->text(), "Please configure data mapping");
}

// The directory names one company's members: the next sign-in fetches it again.
TEST_F(ChartViews, MemberDirectoryIsSessionScoped) {
    users_->users = {user(12, "Alex")};
    EXPECT_EQ(test::await(container_.future(pageUserListProvider)).first().name, "Alex");
    users_->users = {user(12, "Other company's member")};
    container_.resetScope(kit::ProviderScope::Session);
    const auto after = test::await(container_.future(pageUserListProvider));
    EXPECT_EQ(after.first().name, "Other company's member");
    EXPECT_EQ(users_->calls, 2);
}

} // namespace
} // namespace vl::charts
