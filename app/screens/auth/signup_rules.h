#pragma once

#include <boost/json/object.hpp>

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace vl {

class AppLocalizations;

// The wizard's steps, in the order they can appear.
enum class SignupStep { account, email, password, start, workspaceId, field, ready, findTeam, joinReady, verify };

// The steps for the present input, worked out anew whenever needed.
QList<SignupStep> signupStepOrder(bool fromSocial, bool socialEmailVerified, bool socialProfileFits,
                                  const QString& memberType, bool fieldStepShown);

bool matchesEmailRule(const QString& email);
bool matchesPasswordRule(const QString& password);
bool matchesCompanyIdRule(const QString& companyId);
bool matchesBusinessNumber(const QString& number);
bool socialProfileFits(const QString& name, const QString& email);
QString nameFromEmail(const QString& email);

// The service's error code of a failure, cut before its first ":"; empty when there is none.
QString baseErrorCode(const std::exception_ptr& error);

QString verificationErrorText(const AppLocalizations& l10n, const QString& code, bool fromSending);
QString signupErrorText(const AppLocalizations& l10n, const QString& code);
QString joinErrorText(const AppLocalizations& l10n, const QString& code);

// The sign-up survey as the wizard reads it: the field keys offered for a member type, the starter
// recommendation and the starter cards. Members of another kind than expected count as empty.
QStringList surveyFieldKeys(const std::optional<boost::json::object>& survey, const QString& memberType);
bool surveyWithoutFields(const std::optional<boost::json::object>& survey);
QStringList recommendedStarters(const std::optional<boost::json::object>& survey, const QString& memberType,
                                const QStringList& selectedFields);

struct StarterCard {
    QString title;
    QString description; // may be empty
    std::optional<qint64> widgetCount;
};
StarterCard starterCard(const std::optional<boost::json::object>& survey, const QString& id);

// A field key's title and optional description; the key itself when unknown.
std::pair<QString, QString> surveyFieldText(const AppLocalizations& l10n, const QString& memberType,
                                            const QString& key);

// The four consents in their fixed order.
inline const QStringList kConsentKeys{QStringLiteral("terms"), QStringLiteral("privacy"), QStringLiteral("age14"),
                                      QStringLiteral("marketing")};
using ConsentFlags = QMap<QString, bool>;
bool consentsOk(const ConsentFlags& consents);

// What the final requests are built from.
struct SignupInput {
    QString memberType;
    QString name;     // the sign-up name
    QString email;    // trimmed
    QString code;     // empty: left out
    QString password; // as typed; empty: left out
    QString companyId;
    bool referralOpen = false;
    QString businessNumber;
    QString referralCode;
    std::optional<QString> signupTicket;
    ConsentFlags consents;
    bool withoutSurvey = false;
    QStringList selectedFields;
    QStringList selectedStarters;
    QString joinCompanyId;
};

boost::json::object buildSurvey(const SignupInput& input);
boost::json::object buildAppSignupBody(const SignupInput& input);
boost::json::object buildJoinBody(const SignupInput& input);

} // namespace vl
