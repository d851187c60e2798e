#pragma once
// A create whose answer was lost may have made its item. It stays in doubt, under the key of what it makes,
// until the service is read and shows the item or its absence: the next create of that key looks first, and
// while the service cannot be read nothing is sent again and the caller says "may have been done".

#include "app/api/dto/viewer_row_dto.h"
#include "app/api/write_outcome.h"

#include <QCoroTask>
#include <QDebug>
#include <QList>
#include <QSet>
#include <QString>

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
    CreateNotToldApart() : std::runtime_error("the item made cannot be told from another new one") {}
};

// What one create came to.
template <class Item>
struct CreateResult {
    WriteOutcome outcome = WriteOutcome::failed;
    std::optional<Item> item;   // when saved: answered, or found made by an earlier create
    std::exception_ptr failure; // when not saved: the create's failure, or the look's when nothing was sent
    bool sent = false;          // whether this call sent the create
};

// Whether a look failed only because the item made could not be told apart (CreateNotToldApart).
bool createNotToldApart(const std::exception_ptr& failure);

// The rows listed now that were not listed before (by row number) and that `ours` takes for the row a
// create added; the newest (highest number) first.
QList<ViewerRowDto> rowsAddedSince(const QSet<std::int64_t>& before, const QList<ViewerRowDto>& now,
                                   const std::function<bool(const ViewerRowDto&)>& ours);

// Whether a row holds no value.
bool rowIsEmpty(const ViewerRowDto& row);

template <class Key, class Before, class Item>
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
    };
    // Sends the create, with what was listed before it.
    using Send = std::function<QCoro::Task<Item>(Before)>;

    bool inDoubt(const Key& key) const { return doubts_->find(key) != doubts_->end(); }
    void forget(const Key& key) { doubts_->erase(key); }

    // Creates `key`'s item once. While an earlier create of it is in doubt, the item is looked for first:
    // found, it is the answer and nothing is sent; not there, it is created; the list not readable, the
    // doubt is kept and nothing is sent (unknown). An item that cannot be told apart from another new one is
    // unknown after a lost answer; on the next create the doubt is given up and the item made anew.
    QCoro::Task<CreateResult<Item>> create(Key key, Ways ways, Send send) {
        // The doubts outlive their owner while a create runs: nothing here touches `this` after a co_await.
        const std::shared_ptr<std::map<Key, Before>> doubts = doubts_;
        CreateResult<Item> result;
        std::optional<Before> before;
        if (const auto held = doubts->find(key); held != doubts->end()) {
            if (!ways.find) {
                before = held->second;
            } else {
                const Before earlier = held->second;
                std::optional<Item> found;
                std::exception_ptr lookFailure;
                try {
                    auto finding = ways.find(earlier);
                    found = co_await std::move(finding);
                } catch (...) {
                    lookFailure = std::current_exception();
                }
                if (lookFailure && !createNotToldApart(lookFailure)) {
                    logReadBackFailure(ways.area, lookFailure);
                    result.outcome = WriteOutcome::unknown;
                    result.failure = lookFailure;
                    co_return result;
                }
                if (lookFailure)
                    qWarning().noquote()
                        << QStringLiteral("[%1] earlier create not told apart; made anew").arg(ways.area);
                doubts->erase(key);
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
                result.failure = std::current_exception();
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
            doubts->erase(key);
            result.outcome = WriteOutcome::saved;
            co_return result;
        }
        result.failure = failure;
        const bool mayHaveMade = ways.mayHaveMade ? ways.mayHaveMade(failure) : mayHaveBeenDone(failure);
        // Refused or never sent: nothing was made; a key kept for an earlier create stays.
        if (!mayHaveMade)
            co_return result;
        if (!ways.find) {
            doubts->insert_or_assign(key, *before);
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
            logReadBackFailure(ways.area, lookFailure);
            doubts->insert_or_assign(key, *before);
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
    std::shared_ptr<std::map<Key, Before>> doubts_ = std::make_shared<std::map<Key, Before>>();
};

} // namespace vl
