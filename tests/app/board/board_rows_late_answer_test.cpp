// The rows controller over the boards' own data source and the API client, against a loopback service
// that does every write but answers only after the client's receive time-out.
#include "app/api/page_content_api.h"
#include "app/api/write_outcome.h"
#include "app/board/board_rows_controller.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "tests/app/state/session_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

namespace vl {
namespace {

QStringList g_lateAnswerWarnings;
void collectLateAnswerWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg)
        g_lateAnswerWarnings.append(message);
}

using namespace std::chrono_literals;
using test::Answer;
using test::RecordedRequest;

struct StoredRow {
    int rowNum = 0;
    QString text; // column 1
};

class BoardLateAnswerTest : public test::SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        g_lateAnswerWarnings.clear();
        previousHandler_ = qInstallMessageHandler(collectLateAnswerWarning);
        setPageContentApi(nullptr);
        apiClient().options().receiveTimeout = 300ms;
        for (int i = 1; i <= 3; ++i)
            table.append({i, QStringLiteral("row %1").arg(i)});
        server.route("GET", "/api/viewer/meta/12",
                     Answer::json(200, R"({"data": {"group": {"groupName": "Leads"}, "columns": [{"columnId": 1}]}})"));
        server.route("GET", "/api/viewer/data/12", [this](const RecordedRequest& request) { return rows(request); });
        for (int i = 1; i <= 9; ++i)
            server.route("GET", "/api/viewer/data/12/row/" + QByteArray::number(i),
                         [this, i](const RecordedRequest&) { return oneRow(i); });
        server.route("POST", "/api/viewer/12/post", [this](const RecordedRequest&) {
            const int rowNum = int(table.size()) + 1;
            table.append({rowNum, QString()});
            return late(QStringLiteral(R"({"data": {"success": true, "field": %1}})").arg(rowNum).toUtf8());
        });
        server.route("POST", "/api/viewer/12/changes", [this](const RecordedRequest& request) {
            for (const auto& change : QJsonDocument::fromJson(request.body).object().value("changes").toArray()) {
                const QJsonObject item = change.toObject();
                if (item.value("changeType").toString() == QLatin1String("delete")) {
                    const int rowNum = item.value("targetField").toInt();
                    table.removeIf([rowNum](const StoredRow& row) { return row.rowNum == rowNum; });
                    continue;
                }
                const int rowNum = item.value("targetField").toObject().value("rowNum").toInt();
                if (!storeCells)
                    continue;
                for (auto& row : table)
                    if (row.rowNum == rowNum)
                        row.text = item.value("changeInfo").toObject().value("cellValue").toString();
            }
            return late(R"({"success": true})");
        });
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler_);
        controller.reset();
        container.reset();
        setPageContentApi(nullptr);
        SessionFixture::TearDown();
    }

    static QJsonObject rowJson(const StoredRow& row) {
        return QJsonObject{{"rowNum", row.rowNum}, {"cells", QJsonObject{{"1", row.text}}}};
    }
    Answer rows(const RecordedRequest& request) const {
        if (failReadBack && table.size() > 3)
            return Answer::json(503, R"({"error": "UNAVAILABLE"})");
        const QUrlQuery query(QString::fromUtf8(request.query));
        const int offset = query.queryItemValue("offset").toInt();
        const int limit = query.queryItemValue("limit").toInt();
        QJsonArray page;
        for (int i = offset; i < table.size() && i < offset + limit; ++i)
            page.append(rowJson(table[i]));
        const QJsonObject data{{"rows", page}, {"totalRows", int(table.size())}};
        return Answer::json(200, QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
    }
    Answer oneRow(int rowNum) const {
        ++rowReads;
        if (cutRowReads) {
            Answer cut;
            cut.closeWithoutAnswer = true;
            return cut;
        }
        if (failReadBack)
            return Answer::json(500, R"({"error": "INTERNAL"})");
        for (const auto& row : table)
            if (row.rowNum == rowNum)
                return Answer::json(200, QJsonDocument(QJsonObject{{"data", rowJson(row)}}).toJson());
        return Answer::json(404, R"({"error": "ROW_NOT_FOUND"})");
    }
    // Done, but answered after the client gave up.
    static Answer late(QByteArray body) {
        Answer answer = Answer::json(200, std::move(body));
        answer.delay = 1500ms;
        return answer;
    }

    BoardRowsController& loaded() {
        controller = BoardRowsController::create(container->read(boardDataSourceProvider), 12, QStringLiteral("w1"));
        test::await(controller->load());
        return *controller;
    }
    static QList<std::int64_t> rowNums(const BoardRowsController& c) {
        QList<std::int64_t> out;
        for (const auto& row : c.rows())
            out.append(row.rowNum);
        return out;
    }
    static void expectReceiveTimeout(const std::function<void()>& run) {
        try {
            run();
            ADD_FAILURE() << "no failure";
        } catch (const kit::http::HttpError& error) {
            EXPECT_EQ(error.kind(), kit::http::ErrorKind::receiveTimeout);
        }
    }
    static void expectOutcomeUnknown(const std::function<void()>& run) {
        try {
            run();
            ADD_FAILURE() << "no failure";
        } catch (const WriteOutcomeUnknown& unknown) {
            EXPECT_TRUE(kit::http::isReceiveTimeout(unknown.cause()));
        }
    }
    static bool logged(const QString& line) { return g_lateAnswerWarnings.contains(line); }

    QList<StoredRow> table;
    bool failReadBack = false;
    bool cutRowReads = false; // a row read is handled, then the connection closes unanswered
    bool storeCells = true;   // false: a cell write is refused, and the refusal comes too late
    mutable int rowReads = 0;
    QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<kit::ProviderContainer> container = std::make_unique<kit::ProviderContainer>();
    std::shared_ptr<BoardRowsController> controller;
};

// Shown, so that the member sees it, but not taken for the row added: a new empty row may be another
// member's. The lost answer is thrown for the caller to keep the add in doubt.
TEST_F(BoardLateAnswerTest, ARowAddedTooLateToAnswerIsShownButNotTakenForOurs) {
    BoardRowsController& c = loaded();
    ASSERT_EQ(rowNums(c), (QList<std::int64_t>{1, 2, 3}));
    expectReceiveTimeout([&] { test::await(c.addRow()); });
    ASSERT_EQ(table.size(), 4) << "the service added the row";
    // Read again behind the failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.rereading() && rowNums(c).size() == 4; }));
    EXPECT_EQ(rowNums(c), (QList<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(c.totalRows(), 4);
    EXPECT_FALSE(c.loading());
    EXPECT_FALSE(c.error());
}

TEST_F(BoardLateAnswerTest, ARowAddedTooLateWhileTheRowsCannotBeReadIsNeitherShownNorFailed) {
    BoardRowsController& c = loaded();
    failReadBack = true;
    expectReceiveTimeout([&] { test::await(c.addRow()); });
    ASSERT_EQ(table.size(), 4) << "the service added the row";
    EXPECT_TRUE(QTest::qWaitFor([] { return logged(QStringLiteral("[board] read-back failure: badResponse 503")); }));
    EXPECT_EQ(rowNums(c), (QList<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(c.totalRows(), 3);
    // The next load shows it.
    failReadBack = false;
    test::await(c.load());
    EXPECT_EQ(rowNums(c), (QList<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(BoardLateAnswerTest, ACellSavedTooLateToAnswerIsSavedOrKeptUnconfirmed) {
    BoardRowsController& c = loaded();
    test::await(c.saveCell(2, 1, QStringLiteral("changed")));
    ASSERT_EQ(table[1].text, QStringLiteral("changed")) << "the service stored the value";
    EXPECT_EQ(c.rowByNum(2)->cells.value(QStringLiteral("1")), QStringLiteral("changed"));
    EXPECT_FALSE(c.isUnconfirmed(2, 1));

    // When the row cannot be read again either, the value sent stays, marked, and is not rolled back.
    failReadBack = true;
    expectOutcomeUnknown([&] { test::await(c.saveCell(2, 1, QStringLiteral("again"))); });
    ASSERT_EQ(table[1].text, QStringLiteral("again"));
    EXPECT_EQ(c.rowByNum(2)->cells.value(QStringLiteral("1")), QStringLiteral("again"));
    EXPECT_TRUE(c.isUnconfirmed(2, 1));
    EXPECT_TRUE(logged(QStringLiteral("[board] read-back failure: badResponse 500")));

    // The next answer of the service reads the rows again, which shows what it holds.
    failReadBack = false;
    table[1].text = QStringLiteral("theirs");
    test::await(c.saveCell(3, 1, QStringLiteral("other")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !c.isUnconfirmed(2, 1); }, 5000));
    EXPECT_EQ(c.rowByNum(2)->cells.value(QStringLiteral("1")), QStringLiteral("theirs"));
    EXPECT_FALSE(c.isUnconfirmed(2, 1));
}

// The service's answer for a number it holds no row under is a refusal: read back after a late delete,
// that is the delete done. Any other failure of the read leaves it unknown, and the row shown.
TEST_F(BoardLateAnswerTest, ARowDeletedTooLateToAnswerIsDoneWhenTheServiceHoldsNoSuchRow) {
    BoardRowsController& c = loaded();
    test::await(c.deleteRow(3));
    ASSERT_EQ(table.size(), 2) << "the service deleted it";
    EXPECT_EQ(rowNums(c), (QList<std::int64_t>{1, 2}));
    EXPECT_EQ(c.totalRows(), 2);

    failReadBack = true;
    expectOutcomeUnknown([&] { test::await(c.deleteRow(2)); });
    ASSERT_EQ(table.size(), 1);
    EXPECT_TRUE(logged(QStringLiteral("[board] read-back failure: badResponse 500")));
    EXPECT_EQ(rowNums(c), (QList<std::int64_t>{1, 2}));
}

// A cell whose save and read-back both went unanswered is read again by itself, 2 s after and twice as long
// each time up to a minute, for as long as the service cannot answer. Once it answers, a value it stored
// loses its mark; one it did not store goes back to what it holds and is said to be not saved; a third value
// is another member's later change, shown with nothing said.
TEST_F(BoardLateAnswerTest, ACellInDoubtIsReadAgainByItselfUntilTheServiceSettlesIt) {
    struct Case {
        const char* name;
        bool stored;
        bool readsCut; // else refused
        const char* changedSince;
        const char* shownAfter;
        bool toldNotSaved;
    };
    const Case cases[] = {
        {"stored, reads refused", true, false, nullptr, "sent", false},
        {"stored, reads cut", true, true, nullptr, "sent", false},
        {"not stored, reads refused", false, false, nullptr, "row 2", true},
        {"not stored, reads cut", false, true, nullptr, "row 2", true},
        {"changed by another member since", false, false, "theirs", "theirs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table = {{1, QStringLiteral("row 1")}, {2, QStringLiteral("row 2")}, {3, QStringLiteral("row 3")}};
        failReadBack = false;
        cutRowReads = false;
        storeCells = c.stored;
        BoardRowsController& ctl = loaded();
        QList<std::pair<std::int64_t, std::int64_t>> told;
        kit::Subscription telling = ctl.listenNotStored([&told](std::int64_t rowNum, std::int64_t column) {
            told.append({rowNum, column});
        });
        const std::size_t timersBefore = clock.pendingTimers();

        failReadBack = !c.readsCut;
        cutRowReads = c.readsCut;
        expectOutcomeUnknown([&] { test::await(ctl.saveCell(2, 1, QStringLiteral("sent"))); });
        ASSERT_EQ(table[1].text, c.stored ? QStringLiteral("sent") : QStringLiteral("row 2"));
        EXPECT_TRUE(ctl.isUnconfirmed(2, 1));
        EXPECT_TRUE(ctl.rereading());

        for (const qint64 pause : {2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
            ASSERT_EQ(clock.pendingTimers(), timersBefore + 1);
            const int readsBefore = rowReads;
            clock.advance(pause - 1);
            EXPECT_EQ(clock.pendingTimers(), timersBefore + 1) << "not read before " << pause << " ms";
            clock.advance(1);
            // The read is on its way; once it failed, the next one waits.
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingTimers() == timersBefore + 1; }, 20000));
            EXPECT_EQ(rowReads, readsBefore + 1);
            EXPECT_TRUE(ctl.isUnconfirmed(2, 1));
            EXPECT_EQ(ctl.rowByNum(2)->cells.value(QStringLiteral("1")), QStringLiteral("sent"));
            EXPECT_TRUE(told.isEmpty());
        }

        failReadBack = false;
        cutRowReads = false;
        if (c.changedSince)
            table[1].text = QString::fromUtf8(c.changedSince);
        clock.advance(60000);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ctl.rereading(); }, 20000));
        EXPECT_FALSE(ctl.isUnconfirmed(2, 1));
        EXPECT_EQ(ctl.rowByNum(2)->cells.value(QStringLiteral("1")), QString::fromUtf8(c.shownAfter));
        using Told = QList<std::pair<std::int64_t, std::int64_t>>;
        const Told expected = c.toldNotSaved ? Told{{2, 1}} : Told{};
        EXPECT_EQ(told, expected);
        EXPECT_EQ(clock.pendingTimers(), timersBefore) << "nothing is read any more";
        EXPECT_EQ(table.size(), 3) << "nothing sent again";
    }
}

// Reading again ends with the board: disposed, or gone with its last owner.
TEST_F(BoardLateAnswerTest, ACellInDoubtIsNoLongerReadOnceTheBoardGoesAway) {
    for (const bool disposed : {true, false}) {
        SCOPED_TRACE(disposed ? "disposed" : "released");
        failReadBack = false;
        table = {{1, QStringLiteral("row 1")}, {2, QStringLiteral("row 2")}, {3, QStringLiteral("row 3")}};
        BoardRowsController& ctl = loaded();
        const std::size_t timersBefore = clock.pendingTimers();
        failReadBack = true;
        expectOutcomeUnknown([&] { test::await(ctl.saveCell(2, 1, QStringLiteral("sent"))); });
        ASSERT_TRUE(ctl.rereading());
        ASSERT_EQ(clock.pendingTimers(), timersBefore + 1);
        if (disposed) {
            ctl.dispose();
            EXPECT_FALSE(ctl.rereading());
        } else {
            controller.reset();
        }
        EXPECT_EQ(clock.pendingTimers(), timersBefore);
        const int readsBefore = rowReads;
        clock.advance(120000);
        EXPECT_EQ(clock.pendingTimers(), timersBefore);
        EXPECT_EQ(rowReads, readsBefore);
    }
}

} // namespace
} // namespace vl
