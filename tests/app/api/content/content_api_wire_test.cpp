// What the API classes put on the wire (method, encoded path and query, body bytes) and how they
// page, batch and fall back, against a loopback server.
#include <gtest/gtest.h>

#include "app/api/board_views_api.h"
#include "app/api/employee_api.h"
#include "app/api/file_api.h"
#include "app/api/form_builder_api.h"
#include "app/api/notification_api.h"
#include "app/api/page_api.h"
#include "app/api/page_content_api.h"
#include "app/api/permission_api.h"
#include "app/api/profile_api.h"
#include "app/api/table_write_access_api.h"
#include "app/api/user_api.h"
#include "kit/http/http_client.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_writer.h"
#include "tests/support/await.h"
#include "tests/support/http/test_http_server.h"

#include <boost/json/parse.hpp>

#include <QUrlQuery>

#include <functional>

using namespace vl;
using test::Answer;
using test::RecordedRequest;

namespace {

// Holds one instance of each API class, built on the same client pointer, so a table row can reach
// whichever class it needs through one Apis& argument. The struct does not own the client, which
// has to outlive it.
struct Apis {
    explicit Apis(kit::http::HttpClient* c)
        : user(c),
          profile(c),
          employee(c),
          permission(c),
          notification(c),
          page(c),
          content(c),
          writeAccess(c),
          board(c),
          file(c),
          form(c) {}
    UserApi user;
    ProfileApi profile;
    EmployeeApi employee;
    PermissionApi permission;
    NotificationApi notification;
    PageApi page;
    PageContentApi content;
    TableWriteAccessApi writeAccess;
    BoardViewsApi board;
    FileApi file;
    FormBuilderApi form;
};

class ContentApiWireTest : public ::testing::Test {
protected:
    // The server starts first because its base URL goes into the options, and the client takes
    // those at construction. If listen() fails, ASSERT_TRUE leaves SetUp with client and apis
    // still null, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        kit::http::BaseOptions options;
        options.baseUrl = server.baseUrl();
        client = std::make_unique<kit::http::HttpClient>(options);
        apis = std::make_unique<Apis>(client.get());
    }

    // Copies the targets in the order the requests were recorded. Tests compare the whole list, so
    // an extra request, a missing one or a swapped pair fails, which a check of single entries
    // would not show.
    QList<QByteArray> targets() const {
        QList<QByteArray> out;
        for (const auto& request : server.requests())
            out.append(request.target);
        return out;
    }

    // Members are destroyed in reverse order: apis first, then the client it points to, then the
    // server. Moving apis above client would leave the API objects holding a dangling pointer
    // during teardown.
    test::TestHttpServer server;
    std::unique_ptr<kit::http::HttpClient> client;
    std::unique_ptr<Apis> apis;
};

using Call = std::function<QCoro::Task<void>(Apis&)>;

// One row of the table: the call to make, the exact bytes expected on the wire, and the answer the
// server gives. The expected values are compared as bytes, so the order of query parameters and
// JSON keys is part of the expectation.
struct WireCase {
    const char* name;
    Call call;
    QByteArray method;
    QByteArray target; // encoded path and query
    QByteArray body;   // JSON bytes sent, empty for none
    // The default answer must be one the call can decode, since the loop also expects no
    // exception. It carries userId because calls such as updatePhone and deleteProfileImage throw
    // a JsonDecodeError without it. Rows whose call needs another shape give their own answer as
    // the last field.
    QByteArray answer = R"({"success": true, "data": {"userId": 1}})";
};

TEST_F(ContentApiWireTest, EveryOperationSendsItsPathQueryAndBody) {
    // The lambdas capture nothing and work only on the Apis reference, so their coroutines do not
    // depend on a closure object staying alive. Each names its task before awaiting it. Argument
    // temporaries are therefore gone when the await begins, and a call has to keep for itself
    // whatever it needs after it first suspends.
    const WireCase cases[] = {
        {"user list",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.user.getUserList();
             co_await std::move(call);
         },
         "GET", "/api/user", ""},
        {"verify password",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.user.verifyPassword("p w");
             co_await std::move(call);
         },
         "POST", "/api/user/verify-password", R"({"password":"p w"})"},
        {"e-mail",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.user.updateEmail("a@b.test", "123456");
             co_await std::move(call);
         },
         "PUT", "/api/user/email", R"({"email":"a@b.test","code":"123456"})"},
        {"password",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.user.updatePassword("a@b.test", "old", "new");
             co_await std::move(call);
         },
         "PUT", "/api/user/password", R"({"email":"a@b.test","currentPassword":"old","newPassword":"new"})"},
        {"phone",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.user.updatePhone("010");
             co_await std::move(call);
         },
         "PUT", "/api/user/phone", R"({"phone":"010"})"},
        {"name",
         [](Apis& a) -> QCoro::Task<void> {
             // The quotes inside the name must arrive escaped as \" in the JSON string. Unescaped,
             // they would end the string early and make the body invalid.
             auto call = a.user.updateName("Hana \"K\"");
             co_await std::move(call);
         },
         "PUT", "/api/user/name", R"({"name":"Hana \"K\""})"},
        {"delete profile image",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.profile.deleteProfileImage();
             co_await std::move(call);
         },
         "DELETE", "/api/profile", ""},
        {"pending",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.employee.pendingUsers();
             co_await std::move(call);
         },
         "GET", "/api/auth/pending-users", ""},
        {"approved",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.employee.approvedUsers();
             co_await std::move(call);
         },
         "GET", "/api/auth/approved-users", ""},
        {"rejected",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.employee.rejectedUsers();
             co_await std::move(call);
         },
         "GET", "/api/auth/rejected-users", ""},
        {"role options",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.employee.roles();
             co_await std::move(call);
         },
         "GET", "/api/roles?includeAuth=true", ""},
        {"permission groups",
         [](Apis& a) -> QCoro::Task<void> {
             // Shares its path and query with the role options row above; the two calls differ in
             // the API class they go through, not in the request.
             auto call = a.permission.list();
             co_await std::move(call);
         },
         "GET", "/api/roles?includeAuth=true", ""},
        {"notifications",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.getNotifications();
             co_await std::move(call);
         },
         "GET", "/api/notification", ""},
        {"mark read",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.markAsRead(17);
             co_await std::move(call);
         },
         "PUT", "/api/notification/17/read", ""},
        {"mark all read",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.markAllAsRead();
             co_await std::move(call);
         },
         "PUT", "/api/notification/read-all", ""},
        {"delete read",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.deleteRead();
             co_await std::move(call);
         },
         "DELETE", "/api/notification/read", ""},
        {"prefs",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.getPrefs();
             co_await std::move(call);
         },
         "GET", "/api/notification/prefs", ""},
        {"put prefs",
         [](Apis& a) -> QCoro::Task<void> {
             // The keys are deliberately not in alphabetical order. The body must list ops,
             // billing, mail as given here, so a container that sorts its keys would break this
             // row.
             const NotificationPrefs prefs = {
                 {QStringLiteral("ops"), true}, {QStringLiteral("billing"), false}, {QStringLiteral("mail"), true}};
             auto call = a.notification.putPrefs(prefs);
             co_await std::move(call);
         },
         "PUT", "/api/notification/prefs", R"({"app":{"ops":true,"billing":false,"mail":true}})"},
        {"marketing",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.getMarketingConsent();
             co_await std::move(call);
         },
         "GET", "/api/user/consent/marketing", ""},
        {"put marketing",
         [](Apis& a) -> QCoro::Task<void> {
             // The caller passes just the flag; the channel "mobile" is added by the API class. A
             // false value is still written out as "agreed":false instead of being left out.
             auto call = a.notification.putMarketingConsent(false);
             co_await std::move(call);
         },
         "PUT", "/api/user/consent/marketing", R"({"agreed":false,"channel":"mobile"})"},
        {"daily digest",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.triggerDailyDigest();
             co_await std::move(call);
         },
         "POST", "/api/mail/daily-digest", ""},
        {"layout, id encoded",
         [](Apis& a) -> QCoro::Task<void> {
             // The slash inside the id becomes %2F, so the id stays one path segment. Sent raw, "a
             // b/c" would be read as two segments and name another resource.
             auto call = a.content.getLayout("a b/c");
             co_await std::move(call);
         },
         "GET", "/api/builder/layout/a%20b%2Fc", ""},
        {"meta without widget",
         [](Apis& a) -> QCoro::Task<void> {
             // Without a widget argument the query is absent altogether, including the question
             // mark. The next row passes a widget and gets ?widgetId=.
             auto call = a.content.getViewerMeta(101);
             co_await std::move(call);
         },
         "GET", "/api/viewer/meta/101", ""},
        {"meta with widget",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.content.getViewerMeta(101, "w 1");
             co_await std::move(call);
         },
         "GET", "/api/viewer/meta/101?widgetId=w%201", ""},
        {"rows without search",
         [](Apis& a) -> QCoro::Task<void> {
             // The arguments are limit, then offset, while the query puts offset first: 30, 60
             // becomes offset=60&limit=30. Swapping them at a call site would still compile, as
             // both are integers.
             auto call = a.content.getViewerData(101, 30, 60);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101?offset=60&limit=30", ""},
        {"rows with an empty search",
         [](Apis& a) -> QCoro::Task<void> {
             // An empty search differs from no search: it is sent as "search=" with nothing after
             // it, whereas the row above leaves the parameter out.
             auto call = a.content.getViewerData(101, 30, 0, "");
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101?offset=0&limit=30&search=", ""},
        {"grouped",
         [](Apis& a) -> QCoro::Task<void> {
             // The ampersand in the search text has to become %26. Left raw, "a&b" would end the
             // search value at "a" and start a new parameter called b.
             auto call = a.content.getGroupedViewerData(101, "2", "a&b");
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/grouped?groupByCol=2&search=a%26b", ""},
        {"group rows, value encoded",
         [](Apis& a) -> QCoro::Task<void> {
             // Here the group value is part of the path, so both its ampersand and its slash are
             // encoded. The last argument is the offset; the limit of 30 comes from the API class,
             // as it does for the sub-grid below.
             auto call = a.content.getGroupRows(101, "2", "R&D/2", 30);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/grouped/R%26D%2F2?groupByCol=2&offset=30&limit=30", ""},
        {"sub-grid",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.content.getSubGridRows(101, 7, 0);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/subgrid/7?offset=0&limit=30", ""},
        {"add row",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.content.addRow(102);
             co_await std::move(call);
         },
         "POST", "/api/viewer/102/post", R"({"targetType":"rowSettings","createInfo":{"cellModelList":[]}})",
         R"({"data": {"field": 3}})"},
        {"add row with no cells",
         [](Apis& a) -> QCoro::Task<void> {
             // An empty cell list must give the same body as addRow above: cellModelList is
             // present and empty, not omitted.
             auto call = a.content.addRowWithCells(102, {});
             co_await std::move(call);
         },
         "POST", "/api/viewer/102/post", R"({"targetType":"rowSettings","createInfo":{"cellModelList":[]}})",
         R"({"data": {"field": 3}})"},
        {"add row with cells",
         [](Apis& a) -> QCoro::Task<void> {
             // Column 2 comes before column 1 to show that cells are sent in the caller's order,
             // not sorted by column. The value "7" stays a JSON string although it looks like a
             // number.
             QList<CellValue> cells;
             cells.append(CellValue{2, QStringLiteral("x")});
             cells.append(CellValue{1, QStringLiteral("7")});
             auto call = a.content.addRowWithCells(102, cells);
             co_await std::move(call);
         },
         "POST", "/api/viewer/102/post",
         R"({"targetType":"rowSettings","createInfo":{"cellModelList":[{"columnField":2,"cellValue":"x"},{"columnField":1,"cellValue":"7"}]}})",
         R"({"data": {"field": 3}})"},
        {"changes",
         [](Apis& a) -> QCoro::Task<void> {
             ViewerChangesRequest request;
             // A row delete is expressed as a change of type "delete" on the row settings, with
             // the row number 4 as targetField. The changeInfo marker is filled in by
             // forRowDelete.
             request.changes.append(ViewerChangeItem::forRowDelete(4));
             auto call = a.content.saveChanges(101, request);
             co_await std::move(call);
         },
         "POST", "/api/viewer/101/changes",
         R"({"changes":[{"targetType":"rowSettings","changeType":"delete","targetField":4,"changeInfo":{"field":"rowDeleted"}}]})",
         R"({"data": {"success": true}})"},
        {"first row sorted",
         [](Apis& a) -> QCoro::Task<void> {
             // One row is asked for in descending order, so the server's first row is the one with
             // the highest value in the sort column. The method fixes both the limit and the
             // direction.
             auto call = a.board.firstRowSorted(101, "Close date");
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101?offset=0&limit=1&sortCol=Close%20date&sortDir=desc", ""},
        {"single row",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.board.singleRow(101, 9);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/row/9", ""},
        {"row fields",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.board.rowFields(101);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/rowFields", ""},
        {"paged rows, nothing optional",
         [](Apis& a) -> QCoro::Task<void> {
             // An empty filter array adds no filters parameter, and the sort parameters are left
             // out as well when no sort is given. Compare the kanban rows, where an empty list is
             // sent.
             auto call = a.board.pagedRows(101, boost::json::array{}, 20, 40);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101?offset=40&limit=20", ""},
        {"paged rows, all given",
         [](Apis& a) -> QCoro::Task<void> {
             // The filters are serialized to JSON first and the whole text is then
             // percent-encoded, so brackets, quotes, colons and commas all appear as escapes. The
             // object keeps its keys in insertion order, which the byte comparison relies on.
             boost::json::array filters{boost::json::object{{"columnId", 2}, {"operator", "=="}, {"value", "Won"}}};
             auto call = a.board.pagedRows(101, filters, 20, 0, 3, "asc");
             co_await std::move(call);
         },
         "GET",
         "/api/viewer/data/101?offset=0&limit=20&sortCol=3&sortDir=asc&filters="
         "%5B%7B%22columnId%22%3A2%2C%22operator%22%3A%22%3D%3D%22%2C%22value%22%3A%22Won%22%7D%5D",
         ""},
        {"timeline",
         [](Apis& a) -> QCoro::Task<void> {
             // The last argument is the offset. The limit is 30 here too, but it comes from the
             // API class, so the two equal numbers in the expected query have different origins.
             auto call = a.board.timeline(101, 4, "2026-03-01", "2026-03-31", 30);
             co_await std::move(call);
         },
         "GET",
         "/api/viewer/data/101/timeline?timelineColumnId=4&startDate=2026-03-01&endDate=2026-03-31&offset=30&limit=30",
         ""},
        {"kanban without lanes",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.board.kanban(101, 2);
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/kanban?kanbanColumnField=2", ""},
        {"kanban with an empty lane list",
         [](Apis& a) -> QCoro::Task<void> {
             // A given but empty lane list is sent as the encoded "[]", while the row above, with
             // no list, sends no kanbanColumns at all. Treating both as "nothing to send" would
             // lose that difference.
             auto call = a.board.kanban(101, 2, QStringList{});
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/kanban?kanbanColumnField=2&kanbanColumns=%5B%5D", ""},
        {"kanban with lanes",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.board.kanban(101, 2, QStringList{"Won", "Lost"});
             co_await std::move(call);
         },
         "GET", "/api/viewer/data/101/kanban?kanbanColumnField=2&kanbanColumns=%5B%22Won%22%2C%22Lost%22%5D", ""},
        {"calendar",
         [](Apis& a) -> QCoro::Task<void> {
             // The arguments end with month, then year, while the query starts with year, then
             // month. The grid may run past the month asked for: here it is March 2026 with a grid
             // that ends on 4 April.
             auto call = a.board.calendar(102, 2, "2026-03-01", "2026-04-04", 3, 2026);
             co_await std::move(call);
         },
         "GET",
         "/api/viewer/data/102/"
         "calendar?year=2026&month=3&limit=1000&dateColumn=2&gridStart=2026-03-01&gridEnd=2026-04-04",
         ""},
        {"file groups",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.board.fileGroups();
             co_await std::move(call);
         },
         "GET", "/api/file/groups", ""},
        {"last updates",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.board.lastUpdates(101);
             co_await std::move(call);
         },
         "GET", "/api/viewer/last-update/101?offset=0&limit=20", ""},
        {"files",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.file.listFiles("form", "12 & 13");
             co_await std::move(call);
         },
         "GET", "/api/file?category=form&identifier=12%20%26%2013", ""},
        {"settings forms",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.form.getSettingsForms();
             co_await std::move(call);
         },
         "GET", "/api/builder/settings/forms", ""},
        {"form definition",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.form.getFormDefinition("f-emergency");
             co_await std::move(call);
         },
         "GET", "/api/builder/forms/f-emergency", ""},
        {"form definition, id encoded",
         [](Apis& a) -> QCoro::Task<void> {
             // An id that looks like a relative path with a query must stay inside the forms path.
             // Slash, question mark and equals sign are encoded, so it remains one segment; the
             // dots need no encoding.
             auto call = a.form.getFormDefinition("../users?x=1");
             co_await std::move(call);
         },
         "GET", "/api/builder/forms/..%2Fusers%3Fx%3D1", ""},
        {"record history, key and form id encoded",
         [](Apis& a) -> QCoro::Task<void> {
             // The form id is the first argument but ends up in the query, and the record key is
             // the second but goes into the path. The colon in the key is encoded as %3A, and
             // pageId and widgetType are fixed by the method.
             auto call = a.form.getRecordHistory("f 1", "settings-form:7");
             co_await std::move(call);
         },
         "GET", "/api/input-store/settings-form%3A7/history?pageId=settings&widgetType=user-form&formId=f%201", ""},
        {"delete record",
         [](Apis& a) -> QCoro::Task<void> {
             // The second argument is sent twice, as tableId and as groupId, so both must always
             // carry the same number.
             auto call = a.form.deleteRecord(3, 12);
             co_await std::move(call);
         },
         "DELETE", "/api/input-store/3?tableId=12&groupId=12", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the request log, so that the count and first() below refer to this row alone.
        server.clear();
        // Routes are registered by path without the query. For "/api/roles?includeAuth=true" the
        // question mark is at index 10, which leaves "/api/roles"; a target without one gives -1
        // and is kept whole. The path stays percent-encoded, so encoded ids are matched in that
        // form.
        const QByteArray path = c.target.left(c.target.indexOf('?') < 0 ? c.target.size() : c.target.indexOf('?'));
        server.route(c.method, path, Answer::json(200, c.answer));
        EXPECT_NO_THROW(test::await(c.call(*apis)));
        // This has to be an ASSERT, because first() on an empty list is invalid. It also catches a
        // call that sends more than one request. A failure here ends the whole test, so later rows
        // do not run.
        ASSERT_EQ(server.requests().size(), 1);
        const RecordedRequest& request = server.requests().first();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
        // The content type is checked just for rows that send JSON; for the others the empty body
        // has already been compared.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(request.header("content-type").value_or(""), "application/json");
        }
    }
}

// The counterpart of the table above: the server answers 200 each time, but the content has the
// wrong shape. The call must then fail with a JsonDecodeError instead of returning an empty or
// half-filled result.
TEST_F(ContentApiWireTest, ReadFailuresFailTheCall) {
    struct Case {
        const char* name;
        Call call;
        QByteArray method;
        QByteArray path;
        QByteArray answer;
    };
    const Case cases[] = {
        {"phone change without userId",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.user.updatePhone("010");
             co_await std::move(call);
         },
         "PUT", "/api/user/phone", R"({"success": true, "data": {"field": "phone"}})"},
        {"directory without a body",
         [](Apis& a) -> QCoro::Task<void> {
             // A successful status with no bytes at all is a decode failure here, not an empty
             // directory. Image bytes, tested further down, treat an empty body differently.
             auto call = a.user.getUserList();
             co_await std::move(call);
         },
         "GET", "/api/user", ""},
        {"members whose data is a list",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.employee.pendingUsers();
             co_await std::move(call);
         },
         "GET", "/api/auth/pending-users", R"({"data": []})"},
        {"inbox whose data is a list",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.notification.getNotifications();
             co_await std::move(call);
         },
         "GET", "/api/notification", R"({"data": [{"id": 1}]})"},
        {"pages whose data is a list",
         [](Apis& a) -> QCoro::Task<void> {
             auto call = a.page.list();
             co_await std::move(call);
         },
         "GET", "/api/builder/pages", R"({"data": [{"id": "p"}]})"},
        {"a page with a numeric id",
         [](Apis& a) -> QCoro::Task<void> {
             // The first item is valid and the second has a number as its id. One bad item fails
             // the whole list; it is not skipped, and the good page is not returned alone.
             auto call = a.page.list();
             co_await std::move(call);
         },
         "GET", "/api/builder/pages", R"({"data": {"items": [{"id": "p"}, {"id": 2}]}})"},
        {"a form field whose required is a text",
         [](Apis& a) -> QCoro::Task<void> {
             // The text "yes" is not converted to a boolean. The type has to match, even for a
             // field nested deep in the form.
             auto call = a.form.getFormDefinition("f");
             co_await std::move(call);
         },
         "GET", "/api/builder/forms/f", R"({"data": {"form": {"fields": [{"required": "yes"}]}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request log is not cleared, as nothing here counts requests. Two rows use the pages
        // path, and the later route has to replace the earlier one for the second to see its own
        // answer.
        server.route(c.method, c.path, Answer::json(200, c.answer));
        EXPECT_THROW(test::await(c.call(*apis)), kit::JsonDecodeError);
    }
}

TEST_F(ContentApiWireTest, AnswersAreReadFromTheirEnvelopes) {
    server.route("GET", "/api/builder/layout/p", Answer::json(200, R"({"data": [1], "widgets": [{"id": "root"}]})"));
    const auto layout = test::await(apis->content.getLayout("p"));
    ASSERT_EQ(layout.widgets.size(), 1) << "a layout whose data is a list is read from the root";

    // The first form has a name at both levels, and the inner "form" object wins over the
    // surrounding data. The second has no "form" object, so data itself is read as the definition.
    server.route("GET", "/api/builder/forms/f1",
                 Answer::json(200, R"({"data": {"form": {"name": "Inner"}, "name": "Outer"}})"));
    server.route("GET", "/api/builder/forms/f2", Answer::json(200, R"({"data": {"name": "Data", "fields": []}})"));
    EXPECT_EQ(test::await(apis->form.getFormDefinition("f1")).name, "Inner");
    EXPECT_EQ(test::await(apis->form.getFormDefinition("f2")).name, "Data");

    // The empty data list must not hide the settingsForms list beside it: the result has one
    // entry, taken from the root.
    server.route("GET", "/api/builder/settings/forms",
                 Answer::json(200, R"({"data": [], "settingsForms": [{"id": 1}]})"));
    EXPECT_EQ(test::await(apis->form.getSettingsForms()).size(), 1);

    // The listed answers are served one per request, in order. The text "true" and a missing flag
    // both read as no consent, without an exception; a real boolean at the root, with no data
    // around it, is accepted. Consent is thus reported just for a genuine true.
    server.route("GET", "/api/user/consent/marketing",
                 QList<Answer>{Answer::json(200, R"({"data": {"agreed": "true"}})"),
                               Answer::json(200, R"({"data": {}})"), Answer::json(200, R"({"agreed": true})")});
    EXPECT_FALSE(test::await(apis->notification.getMarketingConsent()));
    EXPECT_FALSE(test::await(apis->notification.getMarketingConsent()));
    EXPECT_TRUE(test::await(apis->notification.getMarketingConsent()));

    // No rows gives an empty result, not an error. The second answer has its rows at the root and
    // two of them, of which the first, row 8, is returned.
    server.route("GET", "/api/viewer/data/1", Answer::json(200, R"({"data": {"rows": []}})"));
    EXPECT_FALSE(test::await(apis->board.firstRowSorted(1, "c")));
    server.route("GET", "/api/viewer/data/2", Answer::json(200, R"({"rows": [{"rowNum": 8}, {"rowNum": 9}]})"));
    EXPECT_EQ(test::await(apis->board.firstRowSorted(2, "c"))->rowNum, 8);

    server.route("GET", "/api/file/groups", Answer::json(200, R"({"groups": [{"category": "form"}]})"));
    EXPECT_TRUE(test::await(apis->board.fileGroups()).isEmpty()) << "list answers are read from data only";
    // Three entries go in and two come out: the bare number 4 is dropped, while both objects are
    // kept, whether the name is spelled columnName or column_name.
    server.route("GET", "/api/viewer/last-update/3",
                 Answer::json(200, R"({"data": {"items": [{"columnName": "A"}, 4, {"column_name": "B"}]}})"));
    EXPECT_EQ(test::await(apis->board.lastUpdates(3)).size(), 2);
}

// One answer per requested page: `sizes[i]` items on page i + 1, with meta.totalPages when given.
Answer pagesAnswer(const RecordedRequest& request, const QList<int>& sizes, std::optional<int> totalPages) {
    // A missing or non-numeric page converts to 0, which the range check below turns into an empty
    // page, as it does for pages past the end of sizes. With sizes {200, 0, 200}, page 2 gives 0
    // items and page 4 gives 0 as well.
    const int page = QUrlQuery(QString::fromLatin1(request.query)).queryItemValue("page").toInt();
    boost::json::array items;
    const int count = page >= 1 && page <= sizes.size() ? sizes[page - 1] : 0;
    // Ids combine page and index, such as "p2-0", so that no two pages share one. The list drops
    // items it has already seen, and repeated ids would make the totals come out too low.
    for (int i = 0; i < count; ++i)
        items.push_back(boost::json::object{{"id", QStringLiteral("p%1-%2").arg(page).arg(i).toStdString()}});
    boost::json::object data{{"items", std::move(items)}};
    // Without a total, meta is left out entirely instead of being sent as null or zero, because
    // the list follows other stopping rules when it is absent.
    if (totalPages)
        data["meta"] = boost::json::object{{"totalPages", *totalPages}};
    boost::json::object root;
    root["data"] = std::move(data);
    return Answer::json(200, kit::serializeJson(root));
}

TEST_F(ContentApiWireTest, PageListFollowsItsPagingRules) {
    // The field requests is the number of HTTP requests expected; pages is the number of items in
    // the final list, not the number of answers fetched.
    struct Case {
        const char* name;
        QList<int> sizes;
        std::optional<int> totalPages;
        int requests;
        int pages;
    };
    // With meta, the list stops at totalPages or at an earlier empty page: {200, 0, 200} with a
    // total of 3 ends after two requests. Without meta, a full page of 200 leads to another
    // request and a shorter one ends the list, so 199 items need one request and 200 need two.
    const Case cases[] = {
        {"an empty first page", {0}, std::nullopt, 1, 0},
        {"three full pages by meta", {200, 200, 200, 200}, 3, 3, 600},
        {"an empty page before the last by meta", {200, 0, 200}, 3, 2, 200},
        {"meta says one page though it is full", {200, 200}, 1, 1, 200},
        {"no meta: a full page then an empty one", {200, 0}, std::nullopt, 2, 200},
        {"no meta: a short page", {199}, std::nullopt, 1, 199},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        // The handler captures the table row by reference, which stays valid because the cases
        // array lives until the test ends. It computes each answer from the page number in the
        // request, so the server keeps no paging state.
        server.route("GET", "/api/builder/pages",
                     [&c](const RecordedRequest& r) { return pagesAnswer(r, c.sizes, c.totalPages); });
        const auto pages = test::await(apis->page.list());
        EXPECT_EQ(pages.size(), c.pages);
        ASSERT_EQ(server.requests().size(), c.requests);
        for (int i = 0; i < c.requests; ++i)
            EXPECT_EQ(server.requests()[i].query,
                      QByteArray("page=") + QByteArray::number(i + 1) + "&limit=200&sortBy=order&sortOrder=asc");
        // first() needs a non-empty list, and the first case expects none. The check itself shows
        // that items keep the server's order, starting with the first page.
        if (c.pages > 0) {
            EXPECT_EQ(pages.first().id, "p1-0");
        }
    }

    // A service that ignores the page number: every answer is the same full page, without meta.
    server.clear();
    server.route("GET", "/api/builder/pages", [](const RecordedRequest& r) {
        // The query is rewritten on a copy, so whatever page is asked for, the same ids p1-0 to
        // p1-199 come back. Since every page is full and has no meta, the short-page rule would
        // never end the list; noticing that nothing is new has to.
        RecordedRequest asFirst = r;
        asFirst.query = "page=1";
        return pagesAnswer(asFirst, {200}, std::nullopt);
    });
    const auto repeated = test::await(apis->page.list());
    EXPECT_EQ(repeated.size(), 200) << "the repeated page is not added again";
    EXPECT_EQ(server.requests().size(), 2) << "a page with nothing new ends the list";

    server.clear();
    // The total of 2 forces a second request, which gets the 500. The item "a" from the first page
    // must not be returned as if the list were complete.
    server.route("GET", "/api/builder/pages",
                 QList<Answer>{Answer::json(200, R"({"data": {"items": [{"id": "a"}], "meta": {"totalPages": 2}}})"),
                               Answer::json(500, R"({"error": "INTERNAL_ERROR"})")});
    EXPECT_THROW(test::await(apis->page.list()), kit::http::HttpError) << "a failed page fails the whole list";
}

TEST_F(ContentApiWireTest, TablesFallBackToTheOlderPathOnlyAfterNotFound) {
    server.route("GET", "/api/viewer/tables", Answer::json(404, R"({"error": "NOT_FOUND"})"));
    // The stray text "x" in the list is skipped, leaving one table, and groupId is read as the
    // data table id. The target check below also proves the order: the newer path is tried first.
    server.route("GET", "/api/viewer/groups",
                 Answer::json(200, R"({"data": [{"groupId": 4, "groupName": "Leads"}, "x"]})"));
    const auto tables = test::await(apis->board.groups());
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].dataTableId, 4);
    EXPECT_EQ(targets(), (QList<QByteArray>{"/api/viewer/tables", "/api/viewer/groups"}));

    server.clear();
    // A server error is not a sign that the path is unknown, so it reaches the caller. The target
    // list shows that the older path was not tried.
    server.route("GET", "/api/viewer/tables", Answer::json(500, R"({"error": "INTERNAL_ERROR"})"));
    EXPECT_THROW(test::await(apis->board.groups()), kit::http::HttpError);
    EXPECT_EQ(targets(), (QList<QByteArray>{"/api/viewer/tables"}));

    server.clear();
    // The list may also sit under data.groups, and the id may be spelled table_id. The same list
    // placed at the root, in the next answer, yields nothing.
    server.route("GET", "/api/viewer/tables", Answer::json(200, R"({"data": {"groups": [{"table_id": 5}]}})"));
    EXPECT_EQ(test::await(apis->board.groups())[0].dataTableId, 5);
    server.route("GET", "/api/viewer/tables", Answer::json(200, R"({"groups": [{"table_id": 5}]})"));
    EXPECT_TRUE(test::await(apis->board.groups()).isEmpty()) << "a list at the root is not read";
}

TEST_F(ContentApiWireTest, WriteAccessIsAskedInSortedDistinctBatches) {
    // The answer mixes usable entries with others: "5" has a text value instead of a boolean, and
    // "x" is not a number. The checks below show which of 3, 5 and 7 survive.
    server.route("POST", "/api/viewer/tables/write-access",
                 Answer::json(200, R"({"data": {"3": true, "5": "yes", "x": false, "7": false, " 9": true}})"));
    // Ids of zero or below are filtered out first, and when none remain no request is sent at all.
    // The empty log on the next line proves that.
    EXPECT_TRUE(test::await(apis->writeAccess.fetch({0, -3})).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    // The duplicate 5 is sent once and the ids are sorted, so {5, 5, 3} becomes [3,5] in a single
    // request.
    const auto access = test::await(apis->writeAccess.fetch({5, 5, 3}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, R"({"tableIds":[3,5]})");
    EXPECT_EQ(access.value(3), true);
    // The fallback is true, so a result of false can come just from a stored entry. It also shows
    // that table 7 is taken from the answer although it was not asked for. Table 5 is missing
    // altogether because "yes" is not a boolean.
    EXPECT_EQ(access.value(7, true), false);
    EXPECT_FALSE(access.contains(5));

    // The route is not registered again, so the answer set at the top has to keep serving the
    // three requests that follow.
    server.clear();
    QList<std::int64_t> ids;
    // The ids go in from 401 down to 1, so the batches come out ascending only if sorting happens
    // before splitting. With batches of 200, the count 401 = 200 + 200 + 1 also tests the
    // remainder: the last request carries the single id 401.
    for (int i = 401; i >= 1; --i)
        ids.append(i);
    test::await(apis->writeAccess.fetch(ids));
    ASSERT_EQ(server.requests().size(), 3);
    QList<int> counts;
    for (const auto& request : server.requests())
        counts.append(int(boost::json::parse(request.body.toStdString()).at("tableIds").as_array().size()));
    EXPECT_EQ(counts, (QList<int>{200, 200, 1}));
    EXPECT_TRUE(server.requests()[0].body.startsWith(R"({"tableIds":[1,2,3,)"));
    EXPECT_EQ(server.requests()[2].body, R"({"tableIds":[401]})");
}

TEST_F(ContentApiWireTest, ProfileImageTravelsAsTheFormPartImageAndIsResentAfresh) {
    server.route("POST", "/api/profile", Answer::json(200, R"({"data": {"userId": 2, "profileImage": "/p.png"}})"));
    server.route("PUT", "/api/profile", Answer::json(200, R"({"data": {"userId": 2}})"));
    // Upload uses POST and update uses PUT, but both must send the same form part, so one loop
    // checks both requests. The leading byte 0x89 is not valid UTF-8 on its own and would be
    // altered if the content passed through a text conversion.
    test::await(apis->profile.uploadProfileImage(
        kit::http::MultipartFile::fromBytes(QByteArray("\x89PNG-bytes"), QStringLiteral("me.png"), "image/png")));
    test::await(apis->profile.updateProfileImage(
        kit::http::MultipartFile::fromBytes(QByteArray("\x89PNG-bytes"), QStringLiteral("me.png"), "image/png")));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].method, "PUT");
    for (const auto& request : server.requests()) {
        // Just the prefix is compared, since the boundary after it is chosen by the sender and is
        // not known here.
        EXPECT_TRUE(request.header("content-type").value_or("").startsWith("multipart/form-data; boundary="));
        EXPECT_TRUE(request.body.contains(R"(Content-Disposition: form-data; name="image"; filename="me.png")"))
            << request.body.toStdString();
        // The blank line ends the part's headers and the final line break belongs to the boundary
        // that follows. The match therefore shows that the image bytes stand alone, with nothing
        // added before or after.
        EXPECT_TRUE(request.body.contains("Content-Type: image/png\r\n\r\n\x89PNG-bytes\r\n"));
    }

    // The status is 200 but data has no userId, so the deletion is reported as a decode error,
    // just like the phone change in the failure table.
    server.route("DELETE", "/api/profile", Answer::json(200, R"({"data": {"message": "no id"}})"));
    EXPECT_THROW(test::await(apis->profile.deleteProfileImage()), kit::JsonDecodeError);
}

TEST_F(ContentApiWireTest, ImageBytesAreTakenRaw) {
    // The explicit length 11 is needed because the data starts with a zero byte; without it the
    // array would be built as an empty string. The rest looks like the start of a JSON object but
    // does not parse, so any attempt to decode it would show.
    server.route("GET", "/api/file/image",
                 QList<Answer>{Answer::text(200, QByteArray("\x00\x01{not json", 11), "image/png"),
                               Answer::text(200, QByteArray(), "image/png")});
    EXPECT_EQ(test::await(apis->file.imageBytes("files/a b.png")), QByteArray("\x00\x01{not json", 11));
    EXPECT_EQ(server.requests()[0].target, "/api/file/image?uri=files%2Fa%20b.png");
    // The second queued answer has no bytes. For an image this is a valid, empty result and not a
    // decode error.
    EXPECT_TRUE(test::await(apis->file.imageBytes("x")).isEmpty());
}

TEST_F(ContentApiWireTest, ServiceErrorsPassUnchanged) {
    server.route("PUT", "/api/notification/3/read",
                 Answer::json(404, R"({"success": false, "error": "NOTIFICATION_NOT_FOUND"})"));
    try {
        test::await(apis->notification.markAsRead(3));
        // Without this line the test would pass if the call succeeded. An exception of another
        // type is not caught below and fails the test as well.
        FAIL() << "no error";
    } catch (const kit::http::HttpError& error) {
        // The response is optional, so its presence is asserted before it is dereferenced; a
        // failed ASSERT leaves the test at once.
        ASSERT_TRUE(error.response());
        EXPECT_EQ(error.response()->statusCode, 404);
    }
    // Rows are read from the answer's bytes; a failure's answer still reads as JSON.
    server.route("GET", "/api/viewer/data/5", Answer::json(404, R"({"success": false, "error": "TABLE_NOT_FOUND"})"));
    try {
        test::await(apis->content.getViewerData(5, 20, 0));
        FAIL() << "no error";
    } catch (const kit::http::HttpError& error) {
        ASSERT_TRUE(error.response());
        EXPECT_EQ(error.response()->statusCode, 404);
        // get_object() requires the value to be an object, so this is asserted first. It also
        // shows that the error body was parsed to JSON, not left as raw bytes, and the service's
        // own error code can be read from it.
        ASSERT_TRUE(error.response()->data.is_object());
        EXPECT_EQ(error.response()->data.get_object().at("error"), "TABLE_NOT_FOUND");
    }
}

} // namespace
