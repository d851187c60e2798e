#pragma once

#include "app/api/dto/signin_response_dto.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <variant>

namespace vl {

// A sign-in answer without its token, user or account (or a social answer with no known status).
class MissingAuthDataException : public std::runtime_error {
public:
    MissingAuthDataException() : std::runtime_error("sign-in answer without authentication data") {}
};

// The device of a session that the service would end at the session limit.
struct EvictDevice {
    QString kind;
    std::optional<QString> browser;
    std::optional<QString> os;
    std::optional<QString> model;

    bool isEmpty() const { return !browser && !os && !model; }
    friend bool operator==(const EvictDevice&, const EvictDevice&) = default;
};

struct EvictCandidate {
    QString sessionId;
    EvictDevice device;
    std::optional<QDateTime> lastSeenAt; // local time

    friend bool operator==(const EvictCandidate&, const EvictCandidate&) = default;
};

// The session limit was reached; confirming ends these sessions (never empty).
class EvictConfirmRequired : public std::runtime_error {
public:
    explicit EvictConfirmRequired(QList<EvictCandidate> candidates)
        : std::runtime_error("session limit reached"), candidates(std::move(candidates)) {}
    QList<EvictCandidate> candidates;
};

// The session limit during a social sign-in; the flow repeats through `loginTicket` once confirmed.
class SocialEvictConfirmRequired : public std::runtime_error {
public:
    SocialEvictConfirmRequired(QList<EvictCandidate> candidates, std::optional<QString> loginTicket)
        : std::runtime_error("session limit reached"),
          candidates(std::move(candidates)),
          loginTicket(std::move(loginTicket)) {}
    QList<EvictCandidate> candidates;
    std::optional<QString> loginTicket;
};

// The outcomes of a social sign-in step.
struct SocialSession {
    SigninResponseDto session;
    friend bool operator==(const SocialSession&, const SocialSession&) = default;
};

struct SocialSignupRequired {
    QString signupTicket;
    QString name;
    QString email;
    bool emailVerified = false;
    friend bool operator==(const SocialSignupRequired&, const SocialSignupRequired&) = default;
};

struct SocialLinkRequired {
    QString linkTicket;
    QString maskedEmail;
    bool hasPassword = true;
    friend bool operator==(const SocialLinkRequired&, const SocialLinkRequired&) = default;
};

struct SocialLinked {
    friend bool operator==(const SocialLinked&, const SocialLinked&) = default;
};

using SocialResult = std::variant<SocialSession, SocialSignupRequired, SocialLinkRequired, SocialLinked>;

} // namespace vl
