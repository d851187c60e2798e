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
    QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<kit::ProviderContainer> container = std::make_unique<kit::ProviderContainer>();
    std::shared_ptr<BoardRowsController> controller;
};

TEST_F(BoardLateAnswerTest, ARowAddedTooLateToAnswerIsTheNewRowOfTheRowsReadAgain) {
    BoardRowsController& c = loaded();
    ASSERT_EQ(rowNums(c), (QList<std::int64_t>{1, 2, 3}));
    int told = 0;
    EXPECT_EQ(test::await(c.addRow([&told] { ++told; })), 4) << "saved, not a failure to try again";
    ASSERT_EQ(table.size(), 4) << "the service added the row";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(rowNums(c), (QList<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(c.totalRows(), 4);
    EXPECT_FALSE(c.loading());
    EXPECT_FALSE(c.error());
}

TEST_F(BoardLateAnswerTest, ARowAddedTooLateWhileTheRowsCannotBeReadIsNeitherShownNorFailed) {
    BoardRowsController& c = loaded();
    failReadBack = true;
    expectOutcomeUnknown([&] { test::await(c.addRow()); });
    ASSERT_EQ(table.size(), 4) << "the service added the row";
    EXPECT_TRUE(logged(QStringLiteral("[board] read-back failure: badResponse 503")));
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

} // namespace
} // namespace vl
