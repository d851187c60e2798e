#pragma once
// A create whose answer was lost (the connection closed after sending, or no answer in time) may have made its
// item, now or later. It stays in doubt, under the key of what it makes: the next create of that key looks
// first, and while the service cannot be read, or the item not told apart, nothing is sent again unless the
// member says so, and the caller says "may have been done".
// The doubts are the member's, not a screen's nor a sign-in's: a screen closed and opened again, or the same
// member's next sign-in in this process, finds them (writes/create_doubts.h).

#include "app/api/dto/viewer_row_dto.h"
#include "app/api/write_outcome.h"

#include <QCoroTask>
#include <QDebug>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vl {

// The item a lost create may have made is listed, but cannot be told from one another member made meanwhile.
class CreateNotToldApart : public std::runtime_error {
public:
    explicit CreateNotToldApart(QList<std::int64_t> mayBe = {})
        : std::runtime_error("the item made cannot be told from another new one"), mayBe_(std::move(mayBe)) {}
    // What the item may be, when the look can name it (a row add: the data row ids of the rows it may be).
    const QList<std::int64_t>& mayBe() const { return mayBe_; }

private:
    QList<std::int64_t> mayBe_;
};

// Nothing was sent: what the service holds could not be read first. `earlierInDoubt` when an earlier create
// of the same item may have made it and could not be looked for.
class CreateNotSent : public std::runtime_error {
public:
    CreateNotSent(std::exception_ptr cause, bool earlierInDoubt)
        : std::runtime_error("nothing sent: what the service holds could not be read"),
          cause_(std::move(cause)),
          earlierInDoubt_(earlierInDoubt) {}
    const std::exception_ptr& cause() const { return cause_; }
    bool earlierInDoubt() const { return earlierInDoubt_; }

private:
    std::exception_ptr cause_;
    bool earlierInDoubt_;
};

// What one create came to.
template <class Item>
struct CreateResult {
    WriteOutcome outcome = WriteOutcome::failed;
    std::optional<Item> item;   // when saved: answered, or found made by an earlier create
    std::exception_ptr failure; // when not saved: the create's failure, or CreateNotSent when nothing was sent
    bool sent = false;          // whether this call sent the create
    bool declined = false;      // the member, asked about an earlier create in doubt, chose not to send
};

// Whether a look failed only because the item made could not be told apart (CreateNotToldApart).
bool createNotToldApart(const std::exception_ptr& failure);
// What a look that could not tell the item apart says it may be; empty for any other failure.
QList<std::int64_t> createMayBe(const std::exception_ptr& failure);
// The CreateNotSent behind a failure; none for any other.
std::optional<CreateNotSent> createNotSent(const std::exception_ptr& failure);

// The key of a create: what kind of item and what makes it that item (the channel and the text, the members,
// the to-do, the tool and its key, the table).
QString createKey(const QString& kind, const QStringList& parts);

// One member's creates in doubt, by key, each with what the service listed before it. Held below the screens,
// one per member for the life of the process (writes/create_doubts.h), so that a doubt outlives the screen that
// made it and the member's sign-out; a restart forgets it.
class CreateDoubts {
public:
    bool contains(const QString& key) const { return held_.find(key) != held_.end(); }
    QSet<QString> keys() const;
    template <class Before>
    std::optional<Before> held(const QString& key) const {
        const auto it = held_.find(key);
        if (it == held_.end())
            return std::nullopt;
        if (const Before* before = std::any_cast<Before>(&it->second))
            return *before;
        return std::nullopt;
    }
    void hold(const QString& key, std::any before);
    void forget(const QString& key);
    // Told after each change; the owner's publisher.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

private:
    std::map<QString, std::any> held_;
    std::function<void()> changed_;
};

// --- rows told by their data row ids, which name one row each (a row number freed by a delete is given to the
// next row). Nothing in a row says whose add made it: a row found after a lost answer may be any member's, so it
// is never taken for the add; it only names what the add may be.

// The table's rows, newest first by the time they were made: `limit` of them from `offset`.
using NewestRowsRead =
    std::function<QCoro::Task<ViewerRowsDto>(std::int64_t tableId, std::int64_t limit, std::int64_t offset)>;

// One row add, as it stands before it is sent and while it is in doubt.
struct RowAdd {
    std::int64_t tableId = 0;
    // The data row ids of the newest rows before the add (up to kRowAddHeldRows), empty when the table was empty;
    // none when they could not be read or carried no ids: a lost answer then names no row.
    std::optional<QList<std::int64_t>> heldIds;
    QList<QPair<QString, QString>> values; // what the add sends, by column key
    // In doubt: the rows, there when the add was first looked for after its answer was lost, it may have made.
    QList<std::int64_t> mayBe;
};

// How many of the newest rows an add reads before it is sent: the look after a lost answer stops at the first of
// them still there, so a teammate deleting the newest rows meanwhile seldom leaves it without a bound.
inline constexpr std::int64_t kRowAddHeldRows = 10;

// What an add knows before it is sent: one read of the newest rows, whatever the size of the table. The read only
// helps a later look: when it fails (logged under `area`) the add goes without it.
QCoro::Task<RowAdd> beforeRowAdd(NewestRowsRead read, QString area, std::int64_t tableId,
                                 QList<QPair<QString, QString>> values);

// The rows an add may have made: listed before the first of the rows held before the add, holding what the add
// sent (empty ones for an add that sent nothing). None when nothing bounds them: the rows held before were not
// known, or none of them is among the first pages read any more. Throws the read's failure.
QCoro::Task<std::optional<QList<std::int64_t>>> rowsAddMayBe(NewestRowsRead read, RowAdd add);

// A look for CreatesInDoubt: none when no row may be the add's; otherwise, and when the add has no bound to look
// by, throws CreateNotToldApart naming the rows it may be.
QCoro::Task<std::optional<std::int64_t>> findRowAdd(NewestRowsRead read, RowAdd add);

template <class Before, class Item>
class CreatesInDoubt {
public:
    struct Ways {
        QString area; // for the read-back failure line
        // What the service lists before a create. When it cannot be read nothing is sent: a lost answer
        // could not be settled.
        std::function<QCoro::Task<Before>()> listBefore;
        // The item made among what the service lists now, by what was listed before; none when it is not
        // there. Throws when the list cannot be read, or CreateNotToldApart. Left empty for a create the
        // service knows again by a key of its own (what `listBefore` gave): it is sent again with that key.
        std::function<QCoro::Task<std::optional<Item>>(Before)> find;
        // Whether a failure may have reached the service and made the item; mayHaveBeenDone when empty.
        std::function<bool(const std::exception_ptr&)> mayHaveMade;
        // Told at once when the answer was lost, before the item is looked for.
        std::function<void()> inDoubt;
        // What stays held when the look cannot tell the item apart; `before` when empty.
        std::function<Before(Before, const std::exception_ptr&)> heldNotToldApart;
        // Asked when an earlier create of the key may have made the item and the look cannot say: true sends
        // anyway and ends the doubt. Without it nothing is sent (CreateNotSent).
        std::function<QCoro::Task<bool>()> askAgain;
    };
    // Sends the create, with what was listed before it.
    using Send = std::function<QCoro::Task<Item>(Before)>;

    explicit CreatesInDoubt(std::shared_ptr<CreateDoubts> doubts) : doubts_(std::move(doubts)) {}

    bool inDoubt(const QString& key) const { return doubts_->contains(key); }

    // Creates `key`'s item once. While an earlier create of it is in doubt, the item is looked for first:
    // found, it is the answer and nothing is sent; not there, it is created; the list not readable or the
    // item not told apart from another member's, the doubt is kept and nothing is sent (unknown), unless the
    // member, asked, says to send. A lost answer is kept in doubt whatever the look right after it finds
    // short of the item: a request the service has not handled yet may still make it.
    QCoro::Task<CreateResult<Item>> create(QString key, Ways ways, Send send) {
        // Nothing here touches `this` after a co_await: the doubts are held by the pointer.
        const std::shared_ptr<CreateDoubts> doubts = doubts_;
        CreateResult<Item> result;
        std::optional<Before> before;
        if (const std::optional<Before> earlier = doubts->held<Before>(key)) {
            if (!ways.find) {
                before = earlier;
            } else {
                std::optional<Item> found;
                std::exception_ptr lookFailure;
                try {
                    auto finding = ways.find(*earlier);
                    found = co_await std::move(finding);
                } catch (...) {
                    lookFailure = std::current_exception();
                }
                if (lookFailure) {
                    if (!createNotToldApart(lookFailure))
                        logReadBackFailure(ways.area, lookFailure);
                    else if (ways.heldNotToldApart)
                        doubts->hold(key, ways.heldNotToldApart(*earlier, lookFailure));
                    bool sendAnyway = false;
                    if (ways.askAgain) {
                        auto asking = ways.askAgain();
                        sendAnyway = co_await std::move(asking);
                    }
                    if (!sendAnyway) {
                        result.outcome = WriteOutcome::unknown;
                        result.failure = std::make_exception_ptr(CreateNotSent(lookFailure, true));
                        result.declined = bool(ways.askAgain);
                        co_return result;
                    }
                }
                doubts->forget(key);
                if (found) {
                    result.outcome = WriteOutcome::saved;
                    result.item = std::move(found);
                    co_return result;
                }
            }
        }
        if (!before) {
            try {
                auto listing = ways.listBefore();
                before = co_await std::move(listing);
            } catch (...) {
                logReadBackFailure(ways.area, std::current_exception());
                result.failure = std::make_exception_ptr(CreateNotSent(std::current_exception(), false));
                co_return result;
            }
        }
        std::exception_ptr failure;
        result.sent = true;
        try {
            auto sending = send(*before);
            result.item = co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            doubts->forget(key);
            result.outcome = WriteOutcome::saved;
            co_return result;
        }
        result.failure = failure;
        const bool mayHaveMade = ways.mayHaveMade ? ways.mayHaveMade(failure) : mayHaveBeenDone(failure);
        // Refused or never sent: nothing was made; a key kept for an earlier create stays.
        if (!mayHaveMade)
            co_return result;
        if (ways.inDoubt)
            ways.inDoubt();
        result.outcome = WriteOutcome::unknown;
        if (!ways.find) {
            doubts->hold(key, *before);
            co_return result;
        }
        std::optional<Item> found;
        std::exception_ptr lookFailure;
        try {
            auto finding = ways.find(*before);
            found = co_await std::move(finding);
        } catch (...) {
            lookFailure = std::current_exception();
        }
        if (found) {
            result.outcome = WriteOutcome::saved;
            result.item = std::move(found);
            result.failure = nullptr;
            co_return result;
        }
        // Not there yet, not readable, or not told apart: kept, so the next create looks (or asks) first.
        if (lookFailure && !createNotToldApart(lookFailure))
            logReadBackFailure(ways.area, lookFailure);
        const bool notToldApart = lookFailure && createNotToldApart(lookFailure);
        doubts->hold(key,
                     notToldApart && ways.heldNotToldApart ? ways.heldNotToldApart(*before, lookFailure) : *before);
        co_return result;
    }

private:
    std::shared_ptr<CreateDoubts> doubts_;
};

} // namespace vl
