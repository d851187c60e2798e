#pragma once
// A create whose answer was lost may have made its item. It stays in doubt, under the key of what it makes,
// until the service is read and shows the item or its absence: the next create of that key looks first, and
// while the service cannot be read nothing is sent again and the caller says "may have been done".
// The doubts are the signed-in member's, not a screen's: a screen closed and opened again finds them.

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

// The signed-in member's creates in doubt, by key, each with what the service listed before it. Held below
// the screens (a session-scoped provider owns one), so that a doubt outlives the screen that made it and ends
// with the sign-in.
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

// --- rows told by their data row ids, which the service never gives twice (a row number freed by a delete is
// given to the next row)

// The table's rows, highest data row id first: `limit` of them from `offset`.
using NewestRowsRead =
    std::function<QCoro::Task<ViewerRowsDto>(std::int64_t tableId, std::int64_t limit, std::int64_t offset)>;

// One row add, as it stands before it is sent and while it is in doubt.
struct RowAdd {
    std::int64_t tableId = 0;
    std::int64_t highestId = 0;            // the highest data row id the table held before; 0 when none
    QList<QPair<QString, QString>> values; // what the add sends, by column key
    QList<std::int64_t> mayBe;             // in doubt: the data row ids of the rows it may have made
};

// What an add knows before it is sent: one row read, whatever the size of the table.
QCoro::Task<RowAdd> beforeRowAdd(NewestRowsRead read, std::int64_t tableId, QList<QPair<QString, QString>> values);

// After an add went unanswered: the row it made, by what only the add could have made: a data row id above
// every id the table held before, holding what the add sent. The only such row is taken when the add sent a
// value; a row without values may be any member's new row. None when no such row is there (the add made
// none); throws CreateNotToldApart naming the rows it may be, and the read's failure.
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
        // The caller says once that the item may have been made, and the next create of the key sends: a look
        // that cannot tell the item apart leaves nothing held.
        bool forgetNotToldApart = false;
    };
    // Sends the create, with what was listed before it.
    using Send = std::function<QCoro::Task<Item>(Before)>;

    explicit CreatesInDoubt(std::shared_ptr<CreateDoubts> doubts) : doubts_(std::move(doubts)) {}

    bool inDoubt(const QString& key) const { return doubts_->contains(key); }

    // Creates `key`'s item once. While an earlier create of it is in doubt, the item is looked for first:
    // found, it is the answer and nothing is sent; not there, it is created; the list not readable or the
    // item not told apart from another member's, the doubt is kept and nothing is sent (unknown).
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
                    else if (ways.forgetNotToldApart)
                        doubts->forget(key);
                    else if (ways.heldNotToldApart)
                        doubts->hold(key, ways.heldNotToldApart(*earlier, lookFailure));
                    result.outcome = WriteOutcome::unknown;
                    result.failure = std::make_exception_ptr(CreateNotSent(lookFailure, true));
                    co_return result;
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
        if (!ways.find) {
            doubts->hold(key, *before);
            result.outcome = WriteOutcome::unknown;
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
        if (lookFailure) {
            const bool notToldApart = createNotToldApart(lookFailure);
            if (!notToldApart) {
                logReadBackFailure(ways.area, lookFailure);
                doubts->hold(key, *before);
            } else if (!ways.forgetNotToldApart) {
                doubts->hold(key, ways.heldNotToldApart ? ways.heldNotToldApart(*before, lookFailure) : *before);
            }
            result.outcome = WriteOutcome::unknown;
            co_return result;
        }
        if (found) {
            result.outcome = WriteOutcome::saved;
            result.item = std::move(found);
            result.failure = nullptr;
        }
        co_return result;
    }

private:
    std::shared_ptr<CreateDoubts> doubts_;
};

} // namespace vl
