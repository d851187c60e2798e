// Reading rules of the member, notification and settings-form answers: absent and null take the
// default, another kind fails the whole read, numbers are truncated or must be whole as each field says.
#include <gtest/gtest.h>

#include "app/api/api_envelope.h"
#include "app/api/dto/employee_dto.h"
#include "app/api/dto/form_dto.h"
#include "app/api/dto/form_record_history_dto.h"
#include "app/api/dto/notification_item_dto.h"
#include "app/api/dto/permission_group_dto.h"
#include "app/api/dto/save_record_request.h"
#include "app/api/dto/save_record_response_dto.h"
#include "app/api/dto/settings_form_item_dto.h"
#include "app/api/dto/user_change_response_dtos.h"
#include "app/api/dto/user_list_item_dto.h"
#include "app/api/notification_api.h"
#include "kit/json/json_decode_error.h"
#include "kit/json/json_writer.h"

#include <boost/json/parse.hpp>

using namespace vl;

namespace {

// Malformed text makes Boost throw its own error, not kit::JsonDecodeError, so a typo in a test's
// JSON cannot pass for an expected read failure.
boost::json::value parse(const char* text) { return boost::json::parse(text); }

template <class T>
T read(const char* text) {
    // The document stays in a local until the read is done and is gone on return, so T has to own
    // whatever it keeps from it.
    const auto value = parse(text);
    return T::fromJson(kit::JsonReader::of(value));
}

// Same as read, but the text is a whole answer: dataEnvelope first picks the object to read, and
// its own failure counts as a failure of the read.
template <class T>
T readEnveloped(const char* text) {
    const auto value = parse(text);
    return T::fromJson(api::dataEnvelope(value));
}

// Comparing the serialized text instead of the object makes member order and explicit nulls part
// of what a test checks.
QByteArray bytes(const boost::json::object& object) { return kit::serializeJson(object); }

// Each text must fail to read as T.
template <class T>
void expectAllFail(std::initializer_list<const char*> texts) {
    // A text that reads without error does not stop the loop. The text is added to the message
    // because the whole list shares one expectation.
    for (const char* text : texts)
        EXPECT_THROW(read<T>(text), kit::JsonDecodeError) << text;
}

TEST(UserListItemDto, ReadsDefaultsTrimsTheRoleAndWritesTwelveMembersInOrder) {
    // Only the id has to be there; an absent text reads as empty, an absent flag as false, and an
    // absent image or role name as no value.
    const auto bare = read<UserListItemDto>(R"({"id": 4})");
    EXPECT_EQ(bare.id, 4);
    EXPECT_EQ(bare.name, "");
    EXPECT_FALSE(bare.profileImage);
    EXPECT_FALSE(bare.isDeleted);
    EXPECT_FALSE(bare.roleName);

    // A null member counts as absent, so name and isOwner take their defaults, while 4.9 loses its
    // fraction and the role name loses the blanks around it.
    const auto nulls = read<UserListItemDto>(
        R"({"id": 4.9, "name": null, "profileImage": null, "isOwner": null, "roleName": "  Sales lead "})");
    EXPECT_EQ(nulls.id, 4) << "a number read into an integer is truncated";
    EXPECT_EQ(nulls.roleName, QStringLiteral("Sales lead"));
    EXPECT_FALSE(read<UserListItemDto>(R"({"id": 4, "roleName": "   "})").roleName) << "blank role names are none";

    // Members that were not received are still written, with their defaults: phone as an empty
    // text, profileImage as null. The role name goes out trimmed, so reading and writing again
    // does not give back the received bytes.
    EXPECT_EQ(
        bytes(read<UserListItemDto>(R"({"id": 4, "name": "Hana", "roleName": " Owner "})").toJson()),
        R"({"id":4,"name":"Hana","email":"","phone":"","profileImage":null,"isEmailVerified":false,)"
        R"("isOwner":false,"isDeputy":false,"createdAt":"","isReqUser":false,"isDeleted":false,"roleName":"Owner"})");
}

TEST(UserListItemDto, FailsOnAMissingIdOrAMemberOfAnotherKind) {
    // The id has no default, so null fails there although it is accepted for name. Nothing is
    // converted between kinds: the text "4" is not a number and the text "false" is not a flag.
    expectAllFail<UserListItemDto>({R"({})", R"({"id": null})", R"({"id": "4"})", R"({"id": 4, "name": 5})",
                                    R"({"id": 4, "isDeleted": "false"})", R"({"id": 4, "profileImage": {}})",
                                    R"({"id": 4, "roleName": 3})"});
}

TEST(GetUsersResponseDto, ReadsUsersFromDataOrRootAndFailsTheListOnOneBadEntry) {
    // The users are looked up under data when it holds an object, and at the root when data is
    // absent or null; the three texts here take those three paths.
    EXPECT_EQ(readEnveloped<GetUsersResponseDto>(R"({"data": {"users": [{"id": 1}, {"id": 2}]}})").users.size(), 2);
    EXPECT_EQ(readEnveloped<GetUsersResponseDto>(R"({"users": [{"id": 1}, {"id": 2}]})").users.size(), 2);
    EXPECT_EQ(readEnveloped<GetUsersResponseDto>(R"({"data": null, "users": [{"id": 1}]})").users.size(), 1);
    // An object without a users member is an empty list, not an error.
    EXPECT_TRUE(readEnveloped<GetUsersResponseDto>(R"({"data": {}})").users.isEmpty());
    // One entry without an id fails the whole list, so no shortened list is returned. A list under
    // data also fails here and is not treated like the absent or null data above.
    for (const char* text : {R"({"data": {"users": [{"id": 1}, {"name": "no id"}]}})", R"({"data": {"users": [1]}})",
                             R"({"data": {"users": {}}})", R"({"data": []})", R"([])", R"(null)"})
        EXPECT_THROW(readEnveloped<GetUsersResponseDto>(text), kit::JsonDecodeError) << text;
}

TEST(UserChangeAnswers, AreReadOnlyForTheirShape) {
    // Only the absence of an error is checked, as the results are dropped. A null value passes
    // here while the number 3 fails below, so this member is tested as a text that may be missing.
    EXPECT_NO_THROW(read<UpdateUserResponseDto>(R"({"userId": 2, "field": "phone", "value": null})"));
    EXPECT_NO_THROW(read<VerifyPasswordResponseDto>(R"({})"));
    EXPECT_NO_THROW(read<UploadProfileImageResponseDto>(R"({"userId": 2, "profileImage": "/p.png"})"));
    // The first text fails for want of userId, the second because the id is a text, the third
    // because value is a number.
    expectAllFail<UpdateUserResponseDto>(
        {R"({"field": "phone"})", R"({"userId": "2"})", R"({"userId": 2, "value": 3})"});
    expectAllFail<VerifyPasswordResponseDto>({R"({"verified": "yes"})"});
    // The message may be left out only in the sense of its kind being tested separately: the first
    // text fails on the missing userId, the second on a message that is a flag.
    expectAllFail<UpdatePasswordResponseDto>({R"({"message": "ok"})", R"({"userId": 2, "message": false})"});
    expectAllFail<UploadProfileImageResponseDto>({R"({"userId": 2, "profileImage": 1})"});
    expectAllFail<DeleteProfileImageResponseDto>({R"({})", R"({"userId": 2, "message": []})"});
}

TEST(EmployeeDtos, ReadDefaultsAndRequireWholeIdsNamesAndEmails) {
    const auto pending = read<PendingEmployeeDto>(R"({"id": 3, "name": "Jiwoo", "email": "j@x.test"})");
    EXPECT_EQ(pending.phone, "");
    // A null phone is accepted for an approved employee just as an absent one is for a pending
    // employee.
    const auto approved =
        read<ApprovedEmployeeDto>(R"({"id": 3, "name": "Jiwoo", "email": "j@x.test", "phone": null})");
    // isActive is the one flag here that defaults to true: an answer that leaves it out describes
    // an active employee, while isOwner and isDeputy default to false.
    EXPECT_TRUE(approved.isActive);
    EXPECT_FALSE(approved.isOwner);
    EXPECT_FALSE(approved.isDeputy);
    EXPECT_FALSE(approved.roleName);
    // Values that are present replace the defaults. The roleId of 3 shows the accepted form of a
    // member that fails below when it is written as 3.0.
    const auto inactive = read<ApprovedEmployeeDto>(
        R"({"id": 3, "name": "J", "email": "e", "isActive": false, "isDeputy": true, "roleName": "Sales", "roleId": 3})");
    EXPECT_FALSE(inactive.isActive);
    EXPECT_TRUE(inactive.isDeputy);
    EXPECT_EQ(inactive.roleName, QStringLiteral("Sales"));

    // These ids must be JSON integers: 12.0 fails although its value is whole, because it is
    // parsed as a floating-point number. UserListItemDto is looser and would truncate it to 12.
    // Name and email are required too, and createdAt is checked for its kind when present.
    expectAllFail<PendingEmployeeDto>({R"({"id": 12.0, "name": "J", "email": "e"})",
                                       R"({"id": "12", "name": "J", "email": "e"})", R"({"id": 12, "name": "J"})",
                                       R"({"id": 12, "email": "e"})",
                                       R"({"id": 12, "name": "J", "email": "e", "createdAt": 5})"});
    // The whole-number rule covers roleId as well, so 3.0 fails, and a flag must be a real true or
    // false, so isActive as 1 fails.
    expectAllFail<ApprovedEmployeeDto>({R"({"id": 1, "name": "J", "email": "e", "roleId": 3.0})",
                                        R"({"id": 1, "name": "J", "email": "e", "isActive": 1})",
                                        R"({"id": 1, "name": "J", "email": "e", "approvedAt": true})"});
    // A role option needs both members: the first text has no name, the second has an id with a
    // fraction.
    expectAllFail<RoleOptionDto>({R"({"id": 1})", R"({"id": 1.5, "name": "Owner"})"});
    EXPECT_EQ(read<RoleOptionDto>(R"({"id": 1, "name": "Owner"})").name, "Owner");
}

TEST(PermissionGroupDto, ReadsPermissionKeysAndFailsOnAnyOtherElement) {
    // Without a permissions member the group has an empty list, and without isSystem it is not a
    // system group.
    const auto group = read<PermissionGroupDto>(R"({"id": 2, "name": "Member", "sortOrder": 2})");
    EXPECT_TRUE(group.permissions.isEmpty());
    EXPECT_FALSE(group.isSystem);
    EXPECT_EQ(read<PermissionGroupDto>(R"({"id": 1, "name": "Owner", "isSystem": true, "permissions": ["a", "b"]})")
                  .permissions,
              QStringList({"a", "b"}));
    // The number 3 after a valid key fails the group instead of being skipped, which would leave a
    // group with fewer permissions than were sent. The id and sortOrder must be whole, so 1.0 and
    // 1.5 both fail.
    expectAllFail<PermissionGroupDto>({R"({"id": 1, "name": "O", "permissions": ["a", 3]})",
                                       R"({"id": 1.0, "name": "O"})", R"({"id": 1, "name": "O", "sortOrder": 1.5})",
                                       R"({"id": 1, "name": "O", "updatedAt": 0})"});
    // The groups come under the member roles, and each entry has to be an object; a bare name is
    // not enough.
    EXPECT_THROW(readEnveloped<PermissionGroupsResponse>(R"({"data": {"roles": ["Owner"]}})"), kit::JsonDecodeError);
}

TEST(NotificationItemDto, KeepsThePayloadAsTextAndTruncatesNumbers) {
    // The id of 7.9 reads as 7. isRead is a number in this answer, not a flag.
    const auto item = read<NotificationItemDto>(
        R"({"id": 7.9, "userId": 2, "payload": {"b": [1, 2.0, "x"], "a": null}, "isRead": 1, "createdAt": "2026-03-01T09:00:00Z"})");
    EXPECT_EQ(item.id, 7);
    // The payload is written back as compact JSON: the space after each comma goes, 2.0 keeps its
    // fraction and does not become 2, and b stays ahead of a.
    EXPECT_EQ(item.payload, QStringLiteral(R"({"b":[1,2.0,"x"],"a":null})"))
        << "compact, members in the order received";
    EXPECT_EQ(item.isRead, 1);

    // The expected payload is optional so that a payload that is not there can be told from one
    // whose text is empty.
    struct Case {
        const char* json;
        std::optional<QString> payload;
    };
    // A text payload is kept as its bare content, without quotes or escapes; any other kind
    // becomes its JSON text, so 12 gives "12". Inside a list the texts keep their quotes, the line
    // break is escaped again and é is left as it is. Null and absent both give no payload.
    for (const Case& c : {Case{R"({"id": 1, "payload": "plain \"text\""})", QStringLiteral("plain \"text\"")},
                          Case{R"({"id": 1, "payload": 12})", QStringLiteral("12")},
                          Case{R"({"id": 1, "payload": false})", QStringLiteral("false")},
                          Case{R"({"id": 1, "payload": ["é", "a\nb"]})", QStringLiteral("[\"é\",\"a\\nb\"]")},
                          Case{R"({"id": 1, "payload": null})", std::nullopt}, Case{R"({"id": 1})", std::nullopt}})
        EXPECT_EQ(read<NotificationItemDto>(c.json).payload, c.payload) << c.json;

    // With only an id, isRead is 0 and the user is unknown, which is written as null and not as 0.
    const auto bare = read<NotificationItemDto>(R"({"id": 1})");
    EXPECT_EQ(bare.isRead, 0);
    EXPECT_FALSE(bare.userId);
    EXPECT_EQ(
        bytes(bare.toJson()),
        R"({"id":1,"companyId":"","userId":null,"type":"","message":"","payload":null,"isRead":0,"createdAt":""})");

    // isRead accepts numbers only, so true fails here, the reverse of the flags in
    // ApprovedEmployeeDto, where 1 fails. The other texts fail on a missing id, on ids sent as
    // text and on a message that is a number.
    expectAllFail<NotificationItemDto>({R"({})", R"({"id": "1"})", R"({"id": 1, "isRead": true})",
                                        R"({"id": 1, "userId": "2"})", R"({"id": 1, "message": 3})"});
}

TEST(NotificationListDto, ReadsItsEnvelope) {
    const auto list = readEnveloped<NotificationListDto>(R"({"data": {"items": [], "unreadCount": 3}})");
    EXPECT_TRUE(list.items.isEmpty());
    EXPECT_EQ(list.unreadCount, 3);
    // Without data the root is read, and the count is truncated, 2.7 to 2, not rounded to 3.
    EXPECT_EQ(readEnveloped<NotificationListDto>(R"({"items": [{"id": 1}], "unreadCount": 2.7})").unreadCount, 2);
    // The empty object in the second text has no id, and that alone fails the list even though the
    // entry before it is valid.
    for (const char* text :
         {R"({"data": []})", R"({"data": {"items": [{"id": 1}, {}]}})", R"({"data": {"items": [3]}})"})
        EXPECT_THROW(readEnveloped<NotificationListDto>(text), kit::JsonDecodeError) << text;
    EXPECT_THROW(read<DeleteReadResponseDto>(R"({"deleted": "2"})"), kit::JsonDecodeError);
}

TEST(NotificationPrefs, EveryValueButFalseIsOn) {
    // Only a literal false turns a preference off. Null, the number 1 and even the text "no" count
    // as on, so this read does not fail on another kind the way the flags of the other answers do.
    const auto prefs = notificationPrefsFromBody(
        parse(R"({"data": {"app": {"ops": false, "collab": null, "mail": 1, "promo": "no"}}})"));
    EXPECT_EQ(prefs, (NotificationPrefs{{"ops", false}, {"collab", true}, {"mail", true}, {"promo", true}}));
    // A missing app member gives no preferences at all, while one that is a list fails the read.
    EXPECT_TRUE(notificationPrefsFromBody(parse(R"({"data": {}})")).isEmpty());
    EXPECT_THROW(notificationPrefsFromBody(parse(R"({"data": {"app": []}})")), kit::JsonDecodeError);
}

TEST(SettingsFormDtos, ReadDefaultsAndTestMembersTheyDoNotKeep) {
    // The store key is built from the id after truncation, so 7.8 gives the key for 7.
    // SaveRecordRequest below carries the same form of key as its widgetId.
    const auto item = read<SettingsFormItemDto>(R"({"id": 7.8, "formId": "f", "icon": null, "displayOrder": 1})");
    EXPECT_EQ(item.id, 7);
    EXPECT_EQ(item.inputStoreKey(), "settings-form:7");
    expectAllFail<SettingsFormItemDto>({R"({"id": "7"})", R"({"displayOrder": "1"})", R"({"accessLevel": 1})"});

    // The first field has little more than an id, to show the defaults; the second carries options
    // and conditions, whose own missing members are filled in as well.
    const auto form = read<FormDto>(R"({"name": "Contact", "fields": [{"id": "f1", "defaultValue": {"x": [1]}},
        {"id": "f2", "type": "select", "order": 2.9, "required": true,
         "options": [{"label": "A"}], "visibilityConditions": [{"referenceWidgetId": "f1", "value": 3}]}]})");
    ASSERT_EQ(form.fields.size(), 2);
    EXPECT_EQ(form.fields[0].type, "text-input");
    // defaultValue and the value of a condition stay as JSON, so an object or a number comes
    // through unchanged and is not turned into text.
    EXPECT_EQ(form.fields[0].defaultValue, parse(R"({"x": [1]})"));
    EXPECT_EQ(form.fields[1].order, 2);
    EXPECT_EQ(form.fields[1].options[0].value, "");
    // A condition without an operator compares for equality.
    EXPECT_EQ(form.fields[1].visibilityConditions[0].operator_, "==");
    EXPECT_EQ(form.fields[1].visibilityConditions[0].value, boost::json::value(3));

    // A fault at any depth fails the whole form: a flag sent as text, an option that is a number,
    // a groupId inside connectionConfig. With useDataList null, useDatagrid is read in its place,
    // so its 1 is tested and fails.
    expectAllFail<FormDto>(
        {R"({"fields": [{"required": "yes"}]})", R"({"fields": ["f1"]})", R"({"fields": [{"options": [1]}]})",
         R"({"useDatagrid": "yes"})", R"({"useDataList": null, "useDatagrid": 1})", R"({"width": "10"})",
         R"({"fields": [{"connectionConfig": {"groupId": "12"}}]})", R"({"fields": [{"connectionConfig": []}]})"});
    // Once useDataList has a value, useDatagrid is not looked at, so even a text there does no
    // harm.
    EXPECT_NO_THROW(read<FormDto>(R"({"useDataList": true, "useDatagrid": "ignored when useDataList is there"})"));
}

TEST(FormRecordHistoryDto, TakesTheOlderTableKeyAndFieldTextForms) {
    // Field values of mixed kinds all become text: 5 gives "5", true gives "true" and null gives
    // an empty text. The table id comes from groupId because tableId is absent.
    const auto history = read<FormRecordHistoryDto>(
        R"({"groupId": 12, "items": [{"rowNum": 3, "fields": {"a": 5, "b": true, "c": null, "d": "text"}}], "totalCount": 1})");
    EXPECT_EQ(history.tableId, 12);
    ASSERT_EQ(history.items.size(), 1);
    EXPECT_EQ(history.items[0].fields,
              (QList<QPair<QString, QString>>{{"a", "5"}, {"b", "true"}, {"c", ""}, {"d", "text"}}));
    // tableId wins when both keys are there; a null tableId counts as absent, so the next line
    // falls back to groupId and gets 12.
    EXPECT_EQ(read<FormRecordHistoryDto>(R"({"tableId": 4, "groupId": 12})").tableId, 4);
    EXPECT_EQ(read<FormRecordHistoryDto>(R"({"tableId": null, "groupId": 12})").tableId, 12);
    // The older key is checked for its kind like the newer one, so falling back to it does not let
    // a text id through.
    expectAllFail<FormRecordHistoryDto>({R"({"groupId": "12"})", R"({"items": [{"fields": []}]})",
                                         R"({"totalCount": true})", R"({"items": [{"cycleKey": 1}]})"});
    expectAllFail<SaveRecordResponseDto>({R"({"tableId": "1"})", R"({"isNewRecord": 1})", R"({"savedFields": "2"})"});
    expectAllFail<DeleteRecordResponseDto>({R"({"deletedRowNum": "3"})"});
}

TEST(SaveRecordRequest, WritesMembersInOrderAndTheRowNumberOnlyForAnEdit) {
    // Page, widget type, cycle and data mode are not set here, yet they appear in the expected
    // text, so the request supplies them itself.
    SaveRecordRequest request;
    request.widgetId = QStringLiteral("settings-form:7");
    request.fields = {{"fld-name", "Yuna"}, {"fld-phone", "010"}};
    request.formId = QStringLiteral("f-emergency");
    EXPECT_EQ(
        bytes(request.toJson()),
        R"({"pageId":"settings","widgetId":"settings-form:7","widgetType":"user-form","managementCycle":"none",)"
        R"("dataMode":"individual","fields":[{"fieldName":"fld-name","value":"Yuna"},{"fieldName":"fld-phone","value":"010"}],)"
        R"("formId":"f-emergency"})");
    // Setting the row number adds one member, between dataMode and fields, and leaves the rest
    // unchanged. While it is unset the member is left out, not written as null.
    request.rowNum = 3;
    EXPECT_EQ(
        bytes(request.toJson()),
        R"({"pageId":"settings","widgetId":"settings-form:7","widgetType":"user-form","managementCycle":"none",)"
        R"("dataMode":"individual","rowNum":3,"fields":[{"fieldName":"fld-name","value":"Yuna"},{"fieldName":"fld-phone","value":"010"}],)"
        R"("formId":"f-emergency"})");
}

} // namespace
