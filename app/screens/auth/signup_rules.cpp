/*
 * Holds the rules of the sign-up wizard as free functions that keep no state: which steps apply,
 * whether an input is well formed, which message an error code gets, what the survey offers and
 * what the final requests contain. The survey is optional JSON, so its readers go down through
 * objectAt and textEntries, which turn an absent or wrongly typed member into null or an empty
 * list instead of a failure. For the requests the caller fills one SignupInput, and
 * buildAppSignupBody or buildJoinBody turns it into JSON, leaving out an empty code or password.
 */
#include "app/screens/auth/signup_rules.h"

#include "app/api/error_messages.h"
#include "app/l10n/app_localizations.h"
#include "kit/json/json_reader.h"

#include <boost/json/array.hpp>

#include <QRegularExpression>

namespace vl {

namespace {

// Null is passed on, so calls can be nested: objectAt(objectAt(root, "cards"), id) is null when
// either level is absent or not an object. The result points into the parent's storage and is
// valid just as long as that object lives unchanged.
const boost::json::object* objectAt(const boost::json::object* parent, std::string_view key) {
    if (!parent)
        return nullptr;
    const auto* found = parent->if_contains(key);
    return found ? found->if_object() : nullptr;
}

std::string utf8(const QString& text) { return text.toStdString(); }

// Entries that are not strings are dropped and the order is kept: ["a", 1, "b"] gives a, b. Null
// or a value that is no array gives an empty list.
QStringList textEntries(const boost::json::value* list) {
    QStringList out;
    if (!list || !list->is_array())
        return out;
    for (const auto& entry : list->get_array())
        if (entry.is_string())
            out.append(kit::toQString(entry.get_string()));
    return out;
}

// Boost.JSON keeps a number as one of three kinds, and each getter fits its own kind alone, so all
// three are asked. An absent value or one that is no number counts as 0.
double numberOf(const boost::json::value* value) {
    if (!value)
        return 0;
    if (value->is_int64())
        return double(value->get_int64());
    if (value->is_uint64())
        return double(value->get_uint64());
    if (value->is_double())
        return value->get_double();
    return 0;
}

boost::json::array jsonList(const QStringList& items) {
    boost::json::array out;
    for (const QString& item : items)
        out.emplace_back(utf8(item));
    return out;
}

// Writes one flag for each key of kConsentKeys, false when the map lacks it, so the service gets
// all four answers. Other keys in the map are not sent.
boost::json::object consentsObject(const ConsentFlags& consents) {
    boost::json::object out;
    for (const QString& key : kConsentKeys)
        out[utf8(key)] = consents.value(key, false);
    return out;
}

} // namespace

// Works out the path from its arguments alone. E-mail sign-up for a business with a field step
// gives email, password, start, workspaceId, field, ready. A fitting social profile with an
// unverified address that joins a team gives start, findTeam, joinReady, verify. The start step is
// in every result, so callers may take first() and last() without a test for an empty list.
QList<SignupStep> signupStepOrder(bool fromSocial, bool socialEmailVerified, bool profileFits,
                                  const QString& memberType, bool fieldStepShown) {
    QList<SignupStep> steps;
    if (!fromSocial)
        steps << SignupStep::email << SignupStep::password;
    else if (!profileFits)
        steps << SignupStep::account;
    steps << SignupStep::start;
    if (memberType == QLatin1String("join")) {
        steps << SignupStep::findTeam << SignupStep::joinReady;
    } else {
        steps << SignupStep::workspaceId;
        if (fieldStepShown)
            steps << SignupStep::field;
        steps << SignupStep::ready;
    }
    // The code step comes last here, so its button sends the final request with the code in it. An
    // e-mail sign-up confirms its address in the email step instead.
    if (fromSocial && !socialEmailVerified)
        steps << SignupStep::verify;
    return steps;
}

bool matchesEmailRule(const QString& email) {
    static const QRegularExpression rule(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return rule.match(email).hasMatch();
}

// Wants at least 10 UTF-16 units with a capital, a small letter, a digit and something else.
// "Abcdefgh1!" passes with exactly 10, while "Abcdefgh12" fails for want of the fourth kind. Only
// ASCII letters and digits count as such, so an accented letter or a blank falls under the fourth
// kind.
bool matchesPasswordRule(const QString& password) {
    if (password.size() < 10)
        return false;
    bool upper = false, lower = false, digit = false, other = false;
    for (const QChar ch : password) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            upper = true;
        else if (c >= u'a' && c <= u'z')
            lower = true;
        else if (c >= u'0' && c <= u'9')
            digit = true;
        else if (c != u'\n' && c != u'\r' && c != 0x2028 && c != 0x2029)
            other = true; // "." of the rule matches anything but a line end
        else
            return false;
    }
    return upper && lower && digit && other;
}

// Capitals fail here, so the caller lowers the text first. "ab" is too short, "my-team-1" passes,
// and a hyphen may stand at either end.
bool matchesCompanyIdRule(const QString& companyId) {
    static const QRegularExpression rule(QStringLiteral("^[a-z0-9-]{3,50}$"));
    return rule.match(companyId).hasMatch();
}

// Tests the form alone, ten ASCII digits. An empty text fails, so a caller for whom the number is
// optional has to test for empty itself.
bool matchesBusinessNumber(const QString& number) {
    static const QRegularExpression rule(QStringLiteral("^[0-9]{10}$"));
    return rule.match(number).hasMatch();
}

// The name is measured after trimming, but the e-mail is taken as given, so a caller with typed
// text must trim it first. The limits of 20 and 50 equal the maxLength of the wizard's name and
// e-mail fields; change them together.
bool socialProfileFits(const QString& name, const QString& email) {
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed.size() <= 20 && email.size() <= 50 && matchesEmailRule(email);
}

// Cuts at 20, the limit of a typed name, so a part of 25 characters before the "@" gives its first
// 20. Text without an "@" is used whole.
QString nameFromEmail(const QString& email) {
    const int at = email.indexOf(QLatin1Char('@'));
    const QString local = at < 0 ? email : email.left(at);
    return local.left(20);
}

// The text functions below compare whole codes, so a detail after the colon has to go first:
// "SURVEY_INVALID:x" becomes "SURVEY_INVALID". An empty result leads them to their general
// message.
QString baseErrorCode(const std::exception_ptr& error) {
    const QString code = serverErrorCode(error).value_or(QString());
    const int colon = code.indexOf(QLatin1Char(':'));
    return colon < 0 ? code : code.left(colon);
}

// Serves both sending and checking a code. fromSending matters just for the last line, when the
// code is empty or not in the list.
QString verificationErrorText(const AppLocalizations& l10n, const QString& code, bool fromSending) {
    if (code == QLatin1String("RATE_LIMIT_EXCEEDED") || code == QLatin1String("TOO_MANY_REQUESTS"))
        return l10n.signupErrOnceAMinute();
    if (code == QLatin1String("EMAIL_BLOCKED"))
        return l10n.signupErrBlocked();
    if (code == QLatin1String("CODE_EXPIRED") || code == QLatin1String("VERIFICATION_NOT_FOUND"))
        return l10n.signupErrExpired();
    if (code == QLatin1String("CODE_MISMATCH") || code == QLatin1String("INVALID_CODE_FORMAT"))
        return l10n.signupErrMismatch();
    if (code == QLatin1String("EMAIL_ALREADY_EXISTS"))
        return l10n.signupErrAlreadyRegistered();
    return fromSending ? l10n.signupErrSendFailed() : l10n.signupErrSomethingWrong();
}

// The table is filled in the language of l10n at each call, so a caller that keeps the code and
// calls again gets the text in a changed language. An unknown or empty code gives the general
// failure.
QString signupErrorText(const AppLocalizations& l10n, const QString& code) {
    const std::pair<const char*, QString> table[] = {
        {"BUSINESS_NUMBER_ALREADY_EXISTS", l10n.signupErrBusinessNumberExists()},
        {"EMAIL_ALREADY_EXISTS", l10n.signupErrEmailExists()},
        {"COMPANY_ID_ALREADY_EXISTS", l10n.signupErrCompanyIdExists()},
        {"REFERRAL_INVALID_CODE", l10n.signupErrReferralInvalid()},
        {"REFERRAL_SELF_REFERRAL", l10n.signupErrSelfReferral()},
        {"REFERRAL_NTS_INVALID", l10n.signupErrNtsInvalid()},
        {"REFERRAL_NTS_OUTAGE", l10n.signupErrNtsOutage()},
        {"REFERRAL_REQUIRES_BUSINESS_NUMBER", l10n.signupReferralNeedsNumber()},
        {"EMAIL_NOT_VERIFIED", l10n.signupErrEmailNotVerified()},
        {"CONSENT_REQUIRED", l10n.signupErrConsentRequired()},
        {"SURVEY_INVALID", l10n.signupErrSurveyInvalid()},
        {"TOO_MANY_REQUESTS", l10n.signupErrTooManyRequests()},
        {"SOCIAL_TICKET_INVALID", l10n.signupErrTicketInvalid()},
    };
    for (const auto& [known, text] : table)
        if (code == QLatin1String(known))
            return text;
    return l10n.signupErrSignupFailed();
}

// Words some codes differently from signupErrorText: an existing e-mail and an unverified one have
// their own texts for joining, so the two functions can't be merged by code alone.
QString joinErrorText(const AppLocalizations& l10n, const QString& code) {
    if (code == QLatin1String("EMAIL_ALREADY_EXISTS"))
        return l10n.signupErrJoinEmailExists();
    if (code == QLatin1String("COMPANY_NOT_FOUND"))
        return l10n.signupErrCompanyNotFound();
    if (code == QLatin1String("CONSENT_REQUIRED"))
        return l10n.signupErrConsentRequired();
    if (code == QLatin1String("EMAIL_NOT_VERIFIED"))
        return l10n.signupErrCheckCode();
    if (code == QLatin1String("SOCIAL_TICKET_INVALID"))
        return l10n.signupErrTicketInvalid();
    return l10n.signupErrJoinFailed();
}

// Reads fields, then the member type. With {"fields": {"business": ["sales", "hr"]}} a business
// gets sales, hr and personal gets an empty list.
QStringList surveyFieldKeys(const std::optional<boost::json::object>& survey, const QString& memberType) {
    const boost::json::object* fields = objectAt(survey ? &*survey : nullptr, "fields");
    if (!fields)
        return {};
    return textEntries(fields->if_contains(utf8(memberType)));
}

// True without a survey and when "fields" is absent, no object or empty. A survey that offers
// fields to just one member type still gives false for the others. The wizard uses the answer to
// drop the field step and to leave the survey out of the request.
bool surveyWithoutFields(const std::optional<boost::json::object>& survey) {
    const boost::json::object* fields = objectAt(survey ? &*survey : nullptr, "fields");
    return !fields || fields->empty();
}

// Goes through the chosen fields in the order they were picked, and through each one's candidates
// in the survey's order, until three are found. With sales offering a, b and hr offering b, c, d,
// the choice sales, hr gives a, b, c if all their cards are complete. An ID without a card is
// passed over.
QStringList recommendedStarters(const std::optional<boost::json::object>& survey, const QString& memberType,
                                const QStringList& selectedFields) {
    const boost::json::object* root = survey ? &*survey : nullptr;
    const boost::json::object* candidates = objectAt(objectAt(root, "candidates"), utf8(memberType));
    const boost::json::object* cards = objectAt(root, "cards");
    QStringList result;
    if (!candidates || !cards)
        return result;
    for (const QString& field : selectedFields) {
        for (const QString& id : textEntries(candidates->if_contains(utf8(field)))) {
            const boost::json::object* card = objectAt(cards, utf8(id));
            if (!card || result.contains(id))
                continue;
            // A card with removed parts is not recommended. An absent count reads as 0, so a card
            // without these two members qualifies.
            if (numberOf(card->if_contains("removedWidgets")) + numberOf(card->if_contains("removedColumns")) != 0)
                continue;
            result.append(id);
            if (result.size() == 3)
                return result;
        }
    }
    return result;
}

// Each part falls back by itself: the title to the ID, the description to an empty text, the
// widget count to no value, which lets the caller leave the count out instead of showing zero.
StarterCard starterCard(const std::optional<boost::json::object>& survey, const QString& id) {
    StarterCard out;
    out.title = id;
    const boost::json::object* card = objectAt(objectAt(survey ? &*survey : nullptr, "cards"), utf8(id));
    if (!card)
        return out;
    if (const auto* name = card->if_contains("name"); name && name->is_string())
        out.title = kit::toQString(name->get_string());
    if (const auto* text = card->if_contains("description"); text && text->is_string())
        out.description = kit::toQString(text->get_string());
    if (const auto* count = card->if_contains("widgetCount"); count && count->is_number())
        out.widgetCount = qint64(numberOf(count));
    return out;
}

// Any member type but personal reads the business table. A key in neither table comes back as its
// own title, so a field the service adds still gets a row with some text.
std::pair<QString, QString> surveyFieldText(const AppLocalizations& l10n, const QString& memberType,
                                            const QString& key) {
    using Entry = std::tuple<const char*, QString, QString>;
    if (memberType == QLatin1String("personal")) {
        const Entry personal[] = {
            {"tasks", l10n.surveyPersonalTasks(), l10n.surveyPersonalTasksDesc()},
            {"schedule", l10n.surveyPersonalSchedule(), l10n.surveyPersonalScheduleDesc()},
            {"meetings", l10n.surveyPersonalMeetings(), l10n.surveyPersonalMeetingsDesc()},
            {"money", l10n.surveyPersonalMoney(), l10n.surveyPersonalMoneyDesc()},
            {"contacts", l10n.surveyPersonalContacts(), l10n.surveyPersonalContactsDesc()},
            {"other", l10n.surveyOther(), l10n.surveyOtherDesc()},
        };
        for (const auto& [known, title, description] : personal)
            if (key == QLatin1String(known))
                return {title, description};
        return {key, {}};
    }
    const Entry business[] = {
        {"sales", l10n.surveySales(), l10n.surveySalesDesc()},
        {"hr", l10n.surveyHr(), l10n.surveyHrDesc()},
        {"project", l10n.surveyProject(), l10n.surveyProjectDesc()},
        {"purchasing", l10n.surveyPurchasing(), l10n.surveyPurchasingDesc()},
        {"finance", l10n.surveyFinance(), l10n.surveyFinanceDesc()},
        {"marketing", l10n.surveyMarketing(), l10n.surveyMarketingDesc()},
        {"customerSupport", l10n.surveyCustomerSupport(), l10n.surveyCustomerSupportDesc()},
        {"operations", l10n.surveyOperations(), l10n.surveyOperationsDesc()},
        {"manufacturing", l10n.surveyManufacturing(), l10n.surveyManufacturingDesc()},
        {"other", l10n.surveyOther(), l10n.surveyOtherDesc()},
    };
    for (const auto& [known, title, description] : business)
        if (key == QLatin1String(known))
            return {title, description};
    return {key, {}};
}

// Marketing is left out because it is optional. A key missing from the map reads as false and so
// blocks.
bool consentsOk(const ConsentFlags& consents) {
    return consents.value(QStringLiteral("terms")) && consents.value(QStringLiteral("privacy")) &&
           consents.value(QStringLiteral("age14"));
}

// Without a chosen field the survey holds just version, memberType and skipped. Otherwise the
// first pick is sent singly and the whole list beside it: hr, sales without a starter gives field
// "hr", fields ["hr", "sales"], starterBlueprintId null and an empty starterBlueprintIds.
boost::json::object buildSurvey(const SignupInput& input) {
    boost::json::object survey;
    survey["version"] = 1;
    survey["memberType"] = utf8(input.memberType);
    if (input.selectedFields.isEmpty()) {
        survey["skipped"] = true;
        return survey;
    }
    survey["field"] = utf8(input.selectedFields.first());
    survey["fields"] = jsonList(input.selectedFields);
    if (input.selectedStarters.isEmpty())
        survey["starterBlueprintId"] = nullptr;
    else
        survey["starterBlueprintId"] = utf8(input.selectedStarters.first());
    survey["starterBlueprintIds"] = jsonList(input.selectedStarters);
    return survey;
}

// One name serves as both company and administrator name, since the wizard asks for no second one.
// The ID is trimmed and lowered the same way as for its availability check, so what was checked is
// what is sent.
boost::json::object buildAppSignupBody(const SignupInput& input) {
    boost::json::object body;
    body["companyName"] = utf8(input.name);
    body["companyId"] = utf8(input.companyId.trimmed().toLower());
    body["isTermsAgreed"] =
        input.consents.value(QStringLiteral("terms")) && input.consents.value(QStringLiteral("privacy"));
    body["adminName"] = utf8(input.name);
    body["adminEmail"] = utf8(input.email);
    if (!input.code.isEmpty())
        body["code"] = utf8(input.code);
    if (!input.password.isEmpty())
        body["adminPassword"] = utf8(input.password);
    // Referral data goes out just for a business with the section open. Text typed there and then
    // hidden, by closing the section or switching the type, stays in the input but out of the
    // request.
    if (input.memberType == QLatin1String("business") && input.referralOpen) {
        if (!input.businessNumber.isEmpty())
            body["businessNumber"] = utf8(input.businessNumber);
        const QString referral = input.referralCode.trimmed();
        if (!referral.isEmpty())
            body["referralCode"] = utf8(referral);
    }
    if (input.signupTicket)
        body["signupTicket"] = utf8(*input.signupTicket);
    body["consents"] = consentsObject(input.consents);
    // A survey that offers no fields is left out altogether, which differs from one the member
    // gave no fields for: that one is sent as skipped.
    if (!input.withoutSurvey)
        body["survey"] = buildSurvey(input);
    return body;
}

// The keys differ from the other body: name, email and password without the admin prefix. The
// company ID is sent as the input holds it, with no trimming here.
boost::json::object buildJoinBody(const SignupInput& input) {
    boost::json::object body;
    body["companyId"] = utf8(input.joinCompanyId);
    body["name"] = utf8(input.name);
    body["email"] = utf8(input.email);
    if (!input.code.isEmpty())
        body["code"] = utf8(input.code);
    if (!input.password.isEmpty())
        body["password"] = utf8(input.password);
    if (input.signupTicket)
        body["signupTicket"] = utf8(*input.signupTicket);
    body["consents"] = consentsObject(input.consents);
    return body;
}

} // namespace vl
