/*
 * Turns a company's JSON into an AccountInfoDto. Id and name must be text or the read throws,
 * while the nested policy and titles are read leniently: their readers take a raw value pointer,
 * accept null, and fall back to defaults for an unexpected kind.
 */
#include "app/api/dto/account_info_dto.h"

#include "app/api/dto/dto_reading.h"

namespace vl {

namespace {
std::optional<QString> trimmedTitle(const boost::json::object& titles, std::string_view key) {
    const auto it = titles.find(key);
    if (it == titles.end() || !it->value().is_string())
        return std::nullopt;
    // Trimming comes before the emptiness test, so a title made of blanks counts as not given.
    const QString text = kit::toQString(it->value().get_string()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}
} // namespace

AccessPolicyDto AccessPolicyDto::fromJson(const boost::json::value* json) {
    AccessPolicyDto policy;
    if (json && json->is_object()) {
        const auto& object = json->get_object();
        const auto it = object.find("allAdmin");
        // The kind is tested first because get_bool needs a bool; "allAdmin": 1 therefore stays
        // false.
        policy.allAdmin = it != object.end() && it->value().is_bool() && it->value().get_bool();
    }
    return policy;
}

LeaderTitlesDto LeaderTitlesDto::fromJson(const boost::json::value* json) {
    LeaderTitlesDto titles;
    if (json && json->is_object()) {
        titles.owner = trimmedTitle(json->get_object(), "owner");
        titles.deputy = trimmedTitle(json->get_object(), "deputy");
    }
    return titles;
}

AccountInfoDto AccountInfoDto::fromJson(const kit::JsonReader& json) {
    AccountInfoDto account;
    account.companyId = dto::requiredText(json, "companyId");
    account.companyName = dto::requiredText(json, "companyName");
    account.accessPolicy = AccessPolicyDto::fromJson(json.find("accessPolicy"));
    account.titles = LeaderTitlesDto::fromJson(json.find("titles"));
    // Nothing is stored from these, yet a number for "logoUrl" still fails the whole account.
    for (const auto key : {"companyPhone", "businessNumber", "logoUrl", "defaultProfileImage"})
        dto::checkText(json, key);
    return account;
}

} // namespace vl
