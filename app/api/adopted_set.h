#pragma once
// Adopt the service's set: a value the service stores whole (a list of pages, a map of switches) is changed
// by changes applied to what the service holds, one write at a time. After a lost answer the set is read
// back and adopted; while it may differ from what the client believes, the next write reads it first, so a
// set built on a stale belief never goes out, and the set is read again by itself until a read answers.

#include "app/api/read_back.h"
#include "app/api/reread.h"
#include "kit/async/callback_list.h"
#include "kit/async/subscription.h"

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

// Turns for the writes of one set, in the order they were asked for. The next in turn is resumed at once
// when the one before passes.
class WriteTurns {
public:
    struct Awaiter {
        WriteTurns* turns;
        std::uint64_t ticket;
        bool await_ready() const noexcept { return turns->serving_ == ticket; }
        void await_suspend(std::coroutine_handle<> waiting) { turns->waiting_.emplace(ticket, waiting); }
        void await_resume() const noexcept {}
    };

    std::uint64_t take() { return next_++; }
    Awaiter wait(std::uint64_t ticket) { return Awaiter{this, ticket}; }
    void pass() {
        ++serving_;
        const auto next = waiting_.find(serving_);
        if (next == waiting_.end())
            return;
        const std::coroutine_handle<> waiting = next->second;
        waiting_.erase(next);
        waiting.resume();
    }

private:
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
    std::map<std::uint64_t, std::coroutine_handle<>> waiting_;
};

template <class T>
class AdoptedSet : public std::enable_shared_from_this<AdoptedSet<T>> {
public:
    struct Change {
        std::function<T(const T&)> apply;
        // Whether a set read from the service holds this change; without it, the set must equal what was sent.
        std::function<bool(const T&)> holds;
    };
    struct Io {
        QString area; // for the read-back failure line
        std::function<QCoro::Task<T>()> read;
        std::function<QCoro::Task<void>(T)> write;
    };

    static std::shared_ptr<AdoptedSet> create(Io io, T held) {
        auto set = std::shared_ptr<AdoptedSet>(new AdoptedSet(std::move(io), std::move(held)));
        std::weak_ptr<AdoptedSet> weak = set;
        set->reread_ = std::make_unique<RereadUntilSettled>(set->io_.area, [weak]() -> QCoro::Task<bool> {
            const auto self = weak.lock();
            if (!self)
                co_return true;
            auto settling = self->settleDoubt();
            co_return co_await std::move(settling);
        });
        return set;
    }
    AdoptedSet(const AdoptedSet&) = delete;
    AdoptedSet& operator=(const AdoptedSet&) = delete;

    // What the service holds as far as the client knows.
    const T& held() const { return held_; }
    // The held set with the changes still waiting or on their way.
    T shown() const {
        T value = held_;
        for (const Entry& entry : pending_)
            value = entry.change.apply(value);
        return value;
    }
    // A write's outcome is unknown: the service may hold another set than held().
    bool inDoubt() const { return doubtful_; }
    bool busy() const { return !pending_.empty(); }
    [[nodiscard]] kit::Subscription listen(std::function<void()> changed) {
        return listeners_->add(std::move(changed));
    }
    // Told when a set in doubt is read: saved when it holds the changes in doubt, failed when it does not
    // (shown as the service holds it).
    [[nodiscard]] kit::Subscription listenSettled(std::function<void(WriteOutcome)> settled) {
        return settledListeners_->add(std::move(settled));
    }

    // Shown at once, sent in turn together with the changes asked for meanwhile. Throws what
    // rethrowUnlessSaved throws: the failure (not stored: shown as the service holds it), or
    // WriteOutcomeUnknown (kept as shown; the set is read again before the next write).
    QCoro::Task<void> change(Change change) {
        const auto self = this->shared_from_this();
        auto result = std::make_shared<Result>();
        pending_.push_back(Entry{std::move(change), result});
        notify();
        const std::uint64_t ticket = turns_->take();
        co_await turns_->wait(ticket);
        if (!result->done) {
            auto sending = sendWaiting();
            co_await std::move(sending);
        }
        turns_->pass();
        rethrowUnlessSaved(result->outcome, result->failure);
    }

private:
    struct Result {
        bool done = false;
        WriteOutcome outcome = WriteOutcome::saved;
        std::exception_ptr failure;
    };
    struct Entry {
        Change change;
        std::shared_ptr<Result> result;
    };

    AdoptedSet(Io io, T held) : io_(std::move(io)), held_(std::move(held)) {}

    void notify() { listeners_->notify(); }

    // The set in doubt as read from the service.
    void adopt(T fresh) {
        held_ = std::move(fresh);
        doubtful_ = false;
        reread_->stop();
        const bool stored = !doubted_ || doubted_(held_);
        doubted_ = {};
        notify();
        settledListeners_->notify(stored ? WriteOutcome::saved : WriteOutcome::failed);
    }

    // A task's value cannot be an exception_ptr itself.
    struct ReadFailure {
        std::exception_ptr failure; // none when the read answered
    };

    // Reads the set and adopts what the service holds.
    QCoro::Task<ReadFailure> readAndAdopt() {
        try {
            auto reading = io_.read();
            T fresh = co_await std::move(reading);
            adopt(std::move(fresh));
        } catch (...) {
            co_return ReadFailure{std::current_exception()};
        }
        co_return ReadFailure{};
    }

    // One read of the set in doubt, in turn with the writes. True once nothing is in doubt.
    QCoro::Task<bool> settleDoubt() {
        const auto self = this->shared_from_this();
        const std::uint64_t ticket = turns_->take();
        co_await turns_->wait(ticket);
        std::exception_ptr readFailure;
        if (doubtful_) {
            auto reading = readAndAdopt();
            const ReadFailure read = co_await std::move(reading);
            readFailure = read.failure;
        }
        turns_->pass();
        if (readFailure)
            std::rethrow_exception(readFailure);
        co_return true;
    }

    void finish(const std::vector<Entry>& batch, WriteOutcome outcome, const std::exception_ptr& failure) {
        for (const Entry& entry : batch) {
            entry.result->done = true;
            entry.result->outcome = outcome;
            entry.result->failure = failure;
            std::erase_if(pending_, [&entry](const Entry& e) { return e.result == entry.result; });
        }
        notify();
    }

    // Sends every change waiting, as one set. Never throws: the outcome goes to each change's result.
    QCoro::Task<void> sendWaiting() {
        const std::vector<Entry> batch = pending_;
        if (doubtful_) {
            auto reading = readAndAdopt();
            const ReadFailure read = co_await std::move(reading);
            const std::exception_ptr readFailure = read.failure;
            if (readFailure) {
                // Nothing is sent on a belief the service may have changed.
                logReadBackFailure(io_.area, readFailure);
                finish(batch, WriteOutcome::failed, readFailure);
                co_return;
            }
        }
        T value = held_;
        for (const Entry& entry : batch)
            value = entry.change.apply(value);
        if (value == held_) {
            finish(batch, WriteOutcome::saved, nullptr);
            co_return;
        }
        std::exception_ptr failure;
        try {
            auto writing = io_.write(value);
            co_await std::move(writing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            held_ = value;
            finish(batch, WriteOutcome::saved, nullptr);
            co_return;
        }
        std::function<bool(const T&)> done = [batch, value](const T& held) {
            bool judged = false;
            for (const Entry& entry : batch) {
                if (!entry.change.holds)
                    return held == value;
                if (!entry.change.holds(held))
                    return false;
                judged = true;
            }
            return judged || held == value;
        };
        std::function<QCoro::Task<T>()> read = io_.read;
        ReadBack<T> settled;
        try {
            auto settling = settleByReading<T>(failure, io_.area, {}, std::move(read), done);
            settled = co_await std::move(settling);
        } catch (...) {
            settled.outcome = WriteOutcome::unknown;
        }
        switch (settled.outcome) {
        case WriteOutcome::saved:
            held_ = settled.held ? *settled.held : value;
            break;
        case WriteOutcome::failed:
            // What the service holds instead, when it was read.
            if (settled.held)
                held_ = *settled.held;
            break;
        case WriteOutcome::unknown: {
            held_ = value;
            // Every change in doubt so far must hold for the doubt to be settled as saved.
            std::function<bool(const T&)> before = std::move(doubted_);
            doubted_ = [before, done](const T& read) { return (!before || before(read)) && done(read); };
            doubtful_ = true;
            reread_->start();
            break;
        }
        }
        finish(batch, settled.outcome, failure);
    }

    Io io_;
    T held_;
    bool doubtful_ = false;
    // Whether a set read holds the changes whose outcome is unknown.
    std::function<bool(const T&)> doubted_;
    std::unique_ptr<RereadUntilSettled> reread_;
    std::vector<Entry> pending_;
    std::unique_ptr<WriteTurns> turns_ = std::make_unique<WriteTurns>();
    std::unique_ptr<kit::CallbackList<>> listeners_ = std::make_unique<kit::CallbackList<>>();
    std::unique_ptr<kit::CallbackList<WriteOutcome>> settledListeners_ =
        std::make_unique<kit::CallbackList<WriteOutcome>>();
};

} // namespace vl
