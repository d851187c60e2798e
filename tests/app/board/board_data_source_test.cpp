// The page content controller, the table write access family and the board data source against a
// loopback service: what goes on the wire, what lands in the state, what a refused write drops, and
// what a sign-in starts anew.
#include "app/api/error_messages.h"
#include "app/board/board_data_source.h"
#include "kit/http/http_client.h"
#include "kit/http/http_error.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace vl {
namespace {

using test::Answer;

constexpr const char* kLayout = R"({"data": {"widgets": [{"id": "w1", "type": "grid"}]}})";
constexpr const char* kNestedLayout = R"({"data": {"widgets": [{"id": "n1", "type": "text"}, {"id": "n2"}]}})";
constexpr const char* kMeta = R"({"data": {"group": {"groupName": "Leads"}, "columns": [{"columnId": 1}]}})";
constexpr const char* kRows = R"({"data": {"rows": [{"rowNum": 1, "cells": {"1": "a"}}], "totalRows": 1}})";

class BoardDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        kit::http::BaseOptions options;
        options.baseUrl = server.baseUrl();
        client = std::make_unique<kit::http::HttpClient>(options);
        setPageContentApi(std::make_shared<PageContentApi>(client.get()));
        setTableWriteAccessApi(std::make_shared<TableWriteAccessApi>(client.get()));
    }
    void TearDown() override {
        setPageContentApi(nullptr);
        setTableWriteAccessApi(nullptr);
    }

    PageContentController& controller() { return container.notifier(pageContentControllerProvider); }
    PageContentState state() { return container.read(pageContentControllerProvider).value(); }
    std::shared_ptr<BoardDataSource> source() { return container.read(boardDataSourceProvider); }

    QList<QByteArray> targets(const QByteArray& prefix = {}) const {
        QList<QByteArray> out;
        for (const auto& request : server.requests())
            if (request.target.startsWith(prefix))
                out.append(request.target);
        return out;
    }
    int writeAccessQuestions() const { return int(targets("/api/viewer/tables/write-access").size()); }

    // The write permission of a table once its question is answered.
    std::optional<bool> writeAllowed(std::int64_t tableId) {
        return test::await(container.future(tableWriteAllowedProvider(tableId)));
    }

    void saveExpectingRefusal(std::int64_t tableId) {
        ViewerChangesRequest request;
        request.changes.append(ViewerChangeItem::forCellPut(1, 1, QStringLiteral("x")));
        auto saving = source()->saveChanges(tableId, request);
        EXPECT_THROW(test::await(std::move(saving)), kit::http::HttpError);
    }

    test::TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    kit::ProviderContainer container;
};

TEST_F(BoardDataSourceTest, ControllerSendsEachReadAndKeepsTheLastLayoutAndMeta) {
    server.route("GET", "/api/builder/layout/p%201", Answer::json(200, kLayout));
    server.route("GET", "/api/builder/layout/tab", Answer::json(200, kNestedLayout));
    server.route("GET", "/api/viewer/meta/12", Answer::json(200, kMeta));
    server.route("GET", "/api/viewer/data/12", Answer::json(200, kRows));
    server.route("GET", "/api/viewer/data/12/grouped/a%2Fb%20c", Answer::json(200, kRows));
    server.route("GET", "/api/viewer/data/12/grouped", Answer::json(200, R"({"data": {"groups": []}})"));
    server.route("GET", "/api/viewer/data/12/subgrid/10007", Answer::json(200, kRows));
    server.route("POST", "/api/viewer/12/post", Answer::json(200, R"({"data": {"success": true, "field": 2}})"));
    EXPECT_FALSE(state().layout);

    const auto page = test::await(controller().loadLayout(QStringLiteral("p 1")));
    const auto nested = test::await(controller().loadLayout(QStringLiteral("tab")));
    EXPECT_EQ(page.widgets.size(), 1);
    EXPECT_EQ(nested.widgets.size(), 2);
    EXPECT_EQ(state().layout->widgets.size(), 2); // the one loaded last

    test::await(source()->loadMeta(12));
    test::await(source()->loadMeta(12, QStringLiteral("w 1")));
    EXPECT_EQ(state().viewerMeta->group.groupName, QStringLiteral("Leads"));
    test::await(source()->loadRows(12, 30, 60, QStringLiteral("harbor")));
    test::await(source()->loadRows(12, 30, 0));
    test::await(source()->loadGroupRows(12, QStringLiteral("2"), QStringLiteral("a/b c"), 30, std::nullopt));
    test::await(source()->loadGroupedRows(12, QStringLiteral("2"), QStringLiteral("x")));
    test::await(source()->loadSubGridRows(12, 10007, 30));
    test::await(source()->addRow(12));

    EXPECT_EQ(targets("/api/viewer"),
              (QList<QByteArray>{"/api/viewer/meta/12", "/api/viewer/meta/12?widgetId=w%201",
                                 "/api/viewer/data/12?offset=60&limit=30&search=harbor",
                                 "/api/viewer/data/12?offset=0&limit=30",
                                 "/api/viewer/data/12/grouped/a%2Fb%20c?groupByCol=2&offset=30&limit=30",
                                 "/api/viewer/data/12/grouped?groupByCol=2&search=x",
                                 "/api/viewer/data/12/subgrid/10007?offset=30&limit=30", "/api/viewer/12/post"}));
    EXPECT_EQ(server.requests().last().body, R"({"targetType":"rowSettings","createInfo":{"cellModelList":[]}})");
}

TEST_F(BoardDataSourceTest, AFailedLayoutKeepsTheEarlierOne) {
    server.route("GET", "/api/builder/layout/p1", Answer::json(200, kLayout));
    server.route("GET", "/api/builder/layout/gone", Answer::json(500, R"({"error": "INTERNAL"})"));
    test::await(controller().loadLayout(QStringLiteral("p1")));
    EXPECT_THROW(test::await(controller().loadLayout(QStringLiteral("gone"))), kit::http::HttpError);
    ASSERT_TRUE(state().layout);
    EXPECT_EQ(state().layout->widgets.first().id, QStringLiteral("w1"));
}

TEST_F(BoardDataSourceTest, WriteAccessAnswers) {
    struct Case {
        int status;
        const char* body;
        bool allowed;
    } cases[] = {
        {200, R"({"data": {"12": false}})", false},
        {200, R"({"data": {"12": true}})", true},
        {200, R"({"data": {}})", true},
        {200, R"({"data": {"12": "false"}})", true},
        {500, R"({"error": "INTERNAL"})", true},
    };
    for (const auto& c : cases) {
        server.route("POST", "/api/viewer/tables/write-access", Answer::json(c.status, c.body));
        container.invalidate(tableWriteAllowedProvider(12));
        EXPECT_EQ(writeAllowed(12), c.allowed) << c.body;
    }
}

TEST_F(BoardDataSourceTest, ViewsOfOneTableShareOneQuestionAndNoTableAsksNothing) {
    server.route("POST", "/api/viewer/tables/write-access", Answer::json(200, R"({"data": {"12": false}})"));
    kit::Subscription first;
    kit::Subscription second;
    std::vector<std::optional<bool>> heard;
    EXPECT_EQ(watchTableWriteAllowed(container, 12, first, [&](std::optional<bool> v) { heard.push_back(v); }),
              std::nullopt);
    EXPECT_EQ(watchTableWriteAllowed(container, 12, second, {}), std::nullopt);
    EXPECT_EQ(writeAllowed(12), false);
    EXPECT_EQ(readTableWriteAllowed(container, 12), false);
    EXPECT_EQ(heard, (std::vector<std::optional<bool>>{false}));
    EXPECT_EQ(writeAccessQuestions(), 1);
    EXPECT_EQ(server.requests().first().body, R"({"tableIds":[12]})");

    kit::Subscription none;
    EXPECT_EQ(watchTableWriteAllowed(container, std::nullopt, none, {}), std::nullopt);
    EXPECT_EQ(readTableWriteAllowed(container, std::nullopt), std::nullopt);
    EXPECT_EQ(writeAccessQuestions(), 1);
}

TEST_F(BoardDataSourceTest, RefusedWriteAnswerIsReturnedAndDropsThatTablesPermission) {
    server.route("POST", "/api/viewer/tables/write-access", Answer::json(200, R"({"data": {"12": true, "13": true}})"));
    server.route("POST", "/api/viewer/12/changes",
                 Answer::json(200, R"({"success": false, "errorCode": "TABLE_WRITE_DENIED", "error": "no"})"));
    kit::Subscription watching;
    watchTableWriteAllowed(container, 12, watching, {});
    writeAllowed(12);
    writeAllowed(13);
    ASSERT_EQ(writeAccessQuestions(), 2);

    server.route("POST", "/api/viewer/tables/write-access", Answer::json(200, R"({"data": {"12": false}})"));
    ViewerChangesRequest request;
    request.changes.append(ViewerChangeItem::forCellPut(1, 1, QStringLiteral("x")));
    const auto answer = test::await(source()->saveChanges(12, request));
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.errorCode, QStringLiteral("TABLE_WRITE_DENIED"));
    // Invalidated before the caller had the answer; the view still shown asks again at once.
    EXPECT_EQ(readTableWriteAllowed(container, 12), std::nullopt);
    EXPECT_EQ(writeAllowed(12), false);
    EXPECT_EQ(writeAllowed(13), true); // untouched
    EXPECT_EQ(writeAccessQuestions(), 3);
}

TEST_F(BoardDataSourceTest, OnlyTheWriteDeniedCodeDropsThePermission) {
    server.route("POST", "/api/viewer/tables/write-access", Answer::json(200, R"({"data": {"12": true}})"));
    struct Case {
        const char* path;
        int status;
        const char* body;
        bool drops;
    } cases[] = {
        {"/api/viewer/12/changes", 403, R"({"data": {"code": "TABLE_WRITE_DENIED"}})", true},
        {"/api/viewer/12/changes", 403, R"({"error": "TABLE_WRITE_DENIED"})", true},
        {"/api/viewer/12/changes", 400, R"({"error": "CELL_NOT_FOUND"})", false},
        {"/api/viewer/12/post", 403, R"({"data": {"code": "TABLE_WRITE_DENIED"}})", true},
        {"/api/viewer/12/post", 200, R"({"success": false, "errorCode": "TABLE_WRITE_DENIED"})", true},
        {"/api/viewer/12/post", 200, R"({"success": true, "field": 9})", false},
        {"/api/viewer/12/changes", 200, R"({"success": false, "errorCode": "COLUMN_AUTOMATED"})", false},
    };
    for (const auto& c : cases) {
        writeAllowed(12);
        const int before = writeAccessQuestions();
        server.route("POST", c.path, Answer::json(c.status, c.body));
        const bool isAdd = QByteArray(c.path).endsWith("/post");
        try {
            if (isAdd) {
                test::await(source()->addRow(12));
            } else {
                ViewerChangesRequest request;
                request.changes.append(ViewerChangeItem::forRowDelete(4));
                test::await(source()->saveChanges(12, request));
            }
            EXPECT_LT(c.status, 300) << c.body;
        } catch (const kit::http::HttpError&) {
            EXPECT_GE(c.status, 400) << c.body; // rethrown unchanged
        }
        EXPECT_EQ(!container.isBuilt(tableWriteAllowedProvider(12)), c.drops) << c.path << " " << c.body;
        writeAllowed(12);
        EXPECT_EQ(writeAccessQuestions() - before, c.drops ? 1 : 0) << c.body;
    }
}

// Nothing of one member reaches the next: the page content state starts empty, the write permissions
// are asked again, and the shared data source talks to the new member's controller.
TEST_F(BoardDataSourceTest, TheNextSignInBuildsEverythingAnew) {
    server.route("GET", "/api/builder/layout/p1", Answer::json(200, kLayout));
    server.route("GET", "/api/viewer/meta/12", Answer::json(200, kMeta));
    server.route("POST", "/api/viewer/tables/write-access", Answer::json(200, R"({"data": {"12": false}})"));
    const std::shared_ptr<BoardDataSource> shared = source();
    test::await(controller().loadLayout(QStringLiteral("p1")));
    test::await(shared->loadMeta(12));
    EXPECT_EQ(writeAllowed(12), false);
    const PageContentController* first = &controller();

    container.resetScope(kit::ProviderScope::Session);
    QCoreApplication::processEvents();

    EXPECT_FALSE(state().layout);
    EXPECT_FALSE(state().viewerMeta);
    EXPECT_NE(&controller(), first);
    server.route("POST", "/api/viewer/tables/write-access", Answer::json(200, R"({"data": {"12": true}})"));
    EXPECT_EQ(writeAllowed(12), true);

    test::await(shared->loadMeta(12)); // the source kept from before the sign-in
    ASSERT_TRUE(state().viewerMeta);
    EXPECT_EQ(state().viewerMeta->group.groupName, QStringLiteral("Leads"));
}

// A sign-in while a request runs: the answer still reaches its caller and lands in nobody's state.
TEST_F(BoardDataSourceTest, ASignInDuringALoadLeavesTheNewStateEmpty) {
    Answer slow = Answer::json(200, kLayout);
    slow.delay = std::chrono::milliseconds(100);
    server.route("GET", "/api/builder/layout/p1", slow);
    auto loading = controller().loadLayout(QStringLiteral("p1"));
    container.resetScope(kit::ProviderScope::Session);
    const auto layout = test::await(std::move(loading));
    EXPECT_EQ(layout.widgets.size(), 1);
    EXPECT_FALSE(state().layout);
}

} // namespace
} // namespace vl
