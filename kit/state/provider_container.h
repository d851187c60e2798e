#pragma once

#include "kit/async/async_value.h"
#include "kit/async/callback_list.h"
#include "kit/async/life_guard.h"
#include "kit/async/subscription.h"
#include "kit/state/provider.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <type_traits>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vl::kit {

namespace detail {

// What one build of a node owns: its dependency subscriptions, its listens and its disposal hooks.
// Replaced at every rebuild and dropped at disposal; Refs and tokens of older builds turn inactive.
struct BuildScope {
    NodeBase* node = nullptr;
    ProviderContainer* container = nullptr;
    LifeGuard guard;
    std::vector<Subscription> subscriptions;
    std::vector<std::function<void()>> disposeHooks;
};

class NodeBase {
public:
    enum class State { Unbuilt, Building, Built, Dirty };

    NodeBase(ProviderContainer& c, std::shared_ptr<const DefinitionBase> d, std::shared_ptr<const ArgKeyBase> a)
        : container(c), def(std::move(d)), arg(std::move(a)) {}
    virtual ~NodeBase() = default;

    virtual std::size_t listenerCount() const = 0;
    // Runs the build and stores the value; notifies nobody.
    virtual void buildValue(Ref ref) = 0;
    // Rebuilds a dirty node and tells its listeners when the value changed.
    virtual void refresh() = 0;
    virtual void discardValue() = 0;
    // Hands over what the node owns besides its value (a controller), so a reset starts from nothing.
    virtual std::shared_ptr<void> releaseOwned() { return {}; }

    QString name() const {
        return def->options.name.isEmpty() ? QStringLiteral("<unnamed provider>") : def->options.name;
    }

    ProviderContainer& container;
    std::shared_ptr<const DefinitionBase> def;
    std::shared_ptr<const ArgKeyBase> arg;
    State state = State::Unbuilt;
    int height = 0;
    int keepAlives = 0;
    std::uint64_t order = 0;
    std::uint64_t buildSerial = 0; // tells apart successive builds
    std::shared_ptr<BuildScope> scope;
    std::exception_ptr buildError;
    LifeGuard guard; // dead once the node is disposed
    CallbackList<> disposed;
};

template <class V>
bool valuesDiffer(const V& a, const V& b) {
    if constexpr (std::equality_comparable<V>)
        return !(a == b);
    else
        return true;
}

template <class V>
class ValueNode : public NodeBase {
public:
    using NodeBase::NodeBase;

    std::optional<V> value;
    CallbackList<const V*, const V&> listeners;

    std::size_t listenerCount() const override { return listeners.size(); }
    void discardValue() override { value.reset(); }
    void refresh() override;
    // A new value from outside a build (a controller's setState, an async completion).
    void setValue(V next);
    void publish(const std::optional<V>& old);
};

} // namespace detail

// What a build function gets: reads other providers (watch makes this one rebuild when they change),
// registers disposal hooks and keep-alive handles. A Ref of an earlier build turns inactive; a
// coroutine build checks alive() after each co_await before it touches anything.
class Ref {
public:
    Ref() = default;
    explicit Ref(const std::shared_ptr<detail::BuildScope>& scope) : scope_(scope), alive_(scope->guard.token()) {}

    template <class V>
    V watch(const Provider<V>& provider) const;
    template <class V, class R>
    R watch(const Selection<V, R>& selection) const;
    template <class V>
    V read(const Provider<V>& provider) const;
    // callback(previous or nullptr, next) on every change, for as long as this build lasts.
    template <class V>
    void listen(const Provider<V>& provider,
                std::type_identity_t<std::function<void(const V*, const V&)>> callback) const;
    template <class N>
    N& notifier(const NotifierProvider<N>& provider) const;
    template <class V>
    void invalidate(const Provider<V>& provider) const;

    // Runs when this build is discarded (rebuild, invalidation) or the value is disposed.
    void onDispose(std::function<void()> hook) const;
    // Keeps this provider from being auto-disposed while the handle lives.
    [[nodiscard]] Subscription keepAlive() const;
    void invalidateSelf() const;

    LifeToken alive() const { return alive_; }
    bool isActive() const { return alive_.isAlive(); }
    ProviderContainer& container() const;

private:
    std::shared_ptr<detail::BuildScope> lock() const;
    std::weak_ptr<detail::BuildScope> scope_;
    LifeToken alive_;
};

// Holds the values of providers for one application root. Values are created on first read and live
// until the container ends, unless invalidated or (auto-dispose providers) no longer watched.
// Single-threaded: use it from the thread that created it.
class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The value, without watching it. Rethrows the build's exception when it failed.
    template <class V>
    V read(const Provider<V>& provider);
    template <class V, class R>
    R read(const Selection<V, R>& selection);

    // callback(next) on every change until the subscription is destroyed.
    template <class V>
    [[nodiscard]] Subscription watch(const Provider<V>& provider,
                                     std::type_identity_t<std::function<void(const V&)>> callback);
    template <class V, class R>
    [[nodiscard]] Subscription watch(const Selection<V, R>& selection,
                                     std::type_identity_t<std::function<void(const R&)>> callback);

    // callback(previous or nullptr, next) on every change; with fireImmediately also once now.
    template <class V>
    [[nodiscard]] Subscription listen(const Provider<V>& provider,
                                      std::type_identity_t<std::function<void(const V*, const V&)>> callback,
                                      bool fireImmediately = false);
    template <class V, class R>
    [[nodiscard]] Subscription listen(const Selection<V, R>& selection,
                                      std::type_identity_t<std::function<void(const R*, const R&)>> callback,
                                      bool fireImmediately = false);

    // Keeps an auto-dispose value alive (and built) while work that outlives its screen runs.
    template <class V>
    [[nodiscard]] Subscription keepAlive(const Provider<V>& provider);

    // Discards the value: rebuilt at once when watched, else on the next read.
    template <class V>
    void invalidate(const Provider<V>& provider);

    template <class V>
    bool exists(const Provider<V>& provider) const {
        return find(*provider.definition(), provider.argument().get()) != nullptr;
    }

    template <class N>
    N& notifier(const NotifierProvider<N>& provider);

    // Discards every value of the scope's providers and families, readers before what they read, then runs
    // the scope's reset hooks. Watched values are rebuilt at once, each once and after what it reads; the
    // rest on their next read.
    void resetScope(ProviderScope scope);

    // Diagnostics: the build serials of every node of `def` (all arguments of a family) that holds a value,
    // and a type-erased build of a provider that is not a family.
    std::vector<std::uint64_t> liveBuilds(const detail::DefinitionBase& def) const;
    void build(const std::shared_ptr<const detail::DefinitionBase>& def);

    // Whether the provider's value is built (a notifier provider: its controller exists).
    template <class V>
    bool isBuilt(const Provider<V>& provider) const {
        const auto* node = find(*provider.definition(), provider.argument().get());
        return node && node->state == detail::NodeBase::State::Built && !node->buildError;
    }

    // The data of an asynchronous provider once it is loaded; throws its error. Keeps it alive meanwhile.
    template <class T>
    QCoro::Task<T> future(Provider<AsyncValue<T>> provider);

    // --- used by nodes, refs and notifiers
    detail::NodeBase& obtain(const std::shared_ptr<const detail::DefinitionBase>& def,
                             const std::shared_ptr<const detail::ArgKeyBase>& arg);
    detail::NodeBase* find(const detail::DefinitionBase& def, const detail::ArgKeyBase* arg) const;
    // Builds an unbuilt node, rebuilds a dirty one; rethrows a build failure when rethrow is set.
    void ensureFresh(detail::NodeBase& node, bool rethrow = true);
    void rebuild(detail::NodeBase& node);
    void markDirty(detail::NodeBase& node);
    void flush();
    void addDependency(detail::NodeBase& dependent, detail::NodeBase& source, Subscription subscription);
    Subscription wrapSubscription(detail::NodeBase& node, Subscription inner);
    Subscription addKeepAlive(detail::NodeBase& node);
    void invalidateNode(detail::NodeBase& node);
    LifeToken token() const { return guard_.token(); }

    // Brackets every public operation so disposal of unwatched values and the freeing of disposed
    // nodes happen once the outermost call is done, never under a running callback.
    class Operation {
    public:
        explicit Operation(ProviderContainer& c) : c_(c) { ++c_.depth_; }
        ~Operation() {
            if (--c_.depth_ == 0)
                c_.finishOperation();
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        ProviderContainer& c_;
    };

private:
    struct Key {
        const detail::DefinitionBase* def;
        std::shared_ptr<const detail::ArgKeyBase> arg;
        bool operator==(const Key& o) const {
            return def == o.def && (arg == o.arg || (arg && o.arg && arg->equals(*o.arg)));
        }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<const void*>{}(k.def) ^ (k.arg ? k.arg->hash() * 31 : 0);
        }
    };

    void teardownBuild(detail::NodeBase& node);
    void discard(detail::NodeBase& node);
    void dispose(detail::NodeBase& node);
    void considerDisposal(detail::NodeBase& node);
    void finishOperation();

    LifeGuard guard_;
    std::unordered_map<Key, std::unique_ptr<detail::NodeBase>, KeyHash> nodes_;
    std::vector<detail::NodeBase*> dirty_;
    std::vector<detail::NodeBase*> buildStack_;
    std::vector<std::pair<detail::NodeBase*, LifeToken>> disposalCandidates_;
    std::vector<std::unique_ptr<detail::NodeBase>> graveyard_;
    std::vector<std::shared_ptr<void>> released_;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t nextBuildSerial_ = 1;
    int depth_ = 0;
    bool flushing_ = false;
    bool destroying_ = false;
};

// ------------------------------------------------------------------------------------------------
// Node and provider definitions

namespace detail {

template <class V>
void ValueNode<V>::publish(const std::optional<V>& old) {
    if (value && (!old || valuesDiffer(*old, *value))) {
        const V current = *value; // listeners may replace the value while others are told
        listeners.notify(old ? &*old : nullptr, current);
    }
}

template <class V>
void ValueNode<V>::refresh() {
    const std::optional<V> old = value;
    container.rebuild(*this);
    publish(old);
}

template <class V>
void ValueNode<V>::setValue(V next) {
    if (state == State::Building) {
        value = std::move(next);
        return;
    }
    ProviderContainer::Operation op(container);
    std::optional<V> old = std::move(value);
    value = std::move(next);
    if (state == State::Unbuilt)
        state = State::Built;
    publish(old);
    container.flush();
}

template <class T>
struct SyncDefinition final : DefinitionBase {
    SyncDefinition(std::function<T(Ref, const ArgKeyBase*)> b, ProviderOptions o)
        : DefinitionBase(std::move(o)), build(std::move(b)) {}
    std::function<T(Ref, const ArgKeyBase*)> build;

    struct Node final : ValueNode<T> {
        using ValueNode<T>::ValueNode;
        void buildValue(Ref ref) override {
            this->value.reset();
            this->value.emplace(static_cast<const SyncDefinition&>(*this->def).build(ref, this->arg.get()));
        }
    };
    std::unique_ptr<NodeBase> createNode(ProviderContainer& c, std::shared_ptr<const ArgKeyBase> a) const override {
        return std::make_unique<Node>(c, self.lock(), std::move(a));
    }
    std::weak_ptr<const DefinitionBase> self;
};

// Awaits a build's task and hands the outcome to the node unless that build was superseded.
template <class T, class Complete>
QCoro::Task<void> completeWhenDone(QCoro::Task<T> task, LifeToken alive, Complete complete) {
    AsyncValue<T> outcome;
    try {
        outcome = AsyncValue<T>::data(co_await task);
    } catch (...) {
        outcome = AsyncValue<T>::error(std::current_exception());
    }
    if (alive)
        complete(std::move(outcome));
}

template <class T>
class AsyncNode : public ValueNode<AsyncValue<T>> {
public:
    using ValueNode<AsyncValue<T>>::ValueNode;

    void buildValue(Ref ref) override {
        // Reloading keeps the previous data or error visible under the loading state.
        AsyncValue<T> loading = this->value ? this->value->toLoading() : AsyncValue<T>::loading();
        syncOutcome_.reset();
        std::optional<QCoro::Task<T>> started;
        try {
            started.emplace(startTask(ref));
        } catch (...) {
            this->value = AsyncValue<T>::error(std::current_exception());
            return;
        }
        QCoro::Task<T> task = std::move(*started);
        completeWhenDone<T>(std::move(task), ref.alive(), [this](AsyncValue<T> outcome) {
            if (this->state == NodeBase::State::Building)
                syncOutcome_ = std::move(outcome); // finished without suspending
            else
                this->setValue(std::move(outcome));
        });
        this->value = syncOutcome_ ? std::move(*syncOutcome_) : std::move(loading);
        syncOutcome_.reset();
    }

protected:
    virtual QCoro::Task<T> startTask(Ref ref) = 0;

private:
    std::optional<AsyncValue<T>> syncOutcome_;
};

template <class T>
struct FutureDefinition final : DefinitionBase {
    FutureDefinition(std::function<QCoro::Task<T>(Ref, const ArgKeyBase*)> b, ProviderOptions o)
        : DefinitionBase(std::move(o)), build(std::move(b)) {}
    std::function<QCoro::Task<T>(Ref, const ArgKeyBase*)> build;
    std::weak_ptr<const DefinitionBase> self;

    struct Node final : AsyncNode<T> {
        using AsyncNode<T>::AsyncNode;
        QCoro::Task<T> startTask(Ref ref) override {
            return static_cast<const FutureDefinition&>(*this->def).build(ref, this->arg.get());
        }
    };
    std::unique_ptr<NodeBase> createNode(ProviderContainer& c, std::shared_ptr<const ArgKeyBase> a) const override {
        return std::make_unique<Node>(c, self.lock(), std::move(a));
    }
};

template <class N>
struct NotifierHolder {
    virtual ~NotifierHolder() = default;
    std::unique_ptr<N> notifier;
};

template <class D>
std::shared_ptr<D> finishDefinition(std::shared_ptr<D> def, bool keyed = false) {
    def->self = def;
    def->keyed = keyed;
    if (def->options.scope != ProviderScope::App)
        registerScopedDefinition(def);
    return def;
}

template <class A>
const A& argOf(const ArgKeyBase* key) {
    return static_cast<const ArgKey<A>*>(key)->arg;
}

} // namespace detail

// ------------------------------------------------------------------------------------------------
// Factories

// A value computed by build(Ref) -> T.
template <class T, class F>
Provider<T> makeProvider(F build, ProviderOptions options = {}) {
    auto def = detail::finishDefinition(std::make_shared<detail::SyncDefinition<T>>(
        [b = std::move(build)](Ref ref, const detail::ArgKeyBase*) { return b(ref); }, std::move(options)));
    return Provider<T>(std::move(def));
}

// A value loaded by build(Ref) -> QCoro::Task<T>; reads as AsyncValue<T>.
template <class T, class F>
Provider<AsyncValue<T>> makeFutureProvider(F build, ProviderOptions options = {}) {
    auto def = detail::finishDefinition(std::make_shared<detail::FutureDefinition<T>>(
        [b = std::move(build)](Ref ref, const detail::ArgKeyBase*) { return b(ref); }, std::move(options)));
    return Provider<AsyncValue<T>>(std::move(def));
}

// build(Ref, const Arg&) -> T, one value per argument.
template <class Arg, class T, class F>
Family<Arg, Provider<T>> makeFamily(F build, ProviderOptions options = {}) {
    auto def = detail::finishDefinition(
        std::make_shared<detail::SyncDefinition<T>>(
            [b = std::move(build)](Ref ref, const detail::ArgKeyBase* key) { return b(ref, detail::argOf<Arg>(key)); },
            std::move(options)),
        true);
    return Family<Arg, Provider<T>>(std::move(def));
}

template <class Arg, class T, class F>
Family<Arg, Provider<AsyncValue<T>>> makeFutureFamily(F build, ProviderOptions options = {}) {
    auto def = detail::finishDefinition(
        std::make_shared<detail::FutureDefinition<T>>(
            [b = std::move(build)](Ref ref, const detail::ArgKeyBase* key) { return b(ref, detail::argOf<Arg>(key)); },
            std::move(options)),
        true);
    return Family<Arg, Provider<AsyncValue<T>>>(std::move(def));
}

// ------------------------------------------------------------------------------------------------
// Ref

template <class V>
V Ref::watch(const Provider<V>& provider) const {
    auto scope = lock();
    ProviderContainer& c = *scope->container;
    ProviderContainer::Operation op(c);
    auto& source = static_cast<detail::ValueNode<V>&>(c.obtain(provider.definition(), provider.argument()));
    detail::NodeBase& self = *scope->node;
    auto selfAlive = scope->guard.token();
    Subscription sub = source.listeners.add([&c, &self, selfAlive](const V*, const V&) {
        if (selfAlive)
            c.markDirty(self);
    });
    c.addDependency(self, source, std::move(sub));
    c.ensureFresh(source);
    return *source.value;
}

template <class V, class R>
R Ref::watch(const Selection<V, R>& selection) const {
    auto scope = lock();
    ProviderContainer& c = *scope->container;
    ProviderContainer::Operation op(c);
    auto& source =
        static_cast<detail::ValueNode<V>&>(c.obtain(selection.provider.definition(), selection.provider.argument()));
    c.ensureFresh(source);
    R current = selection.select(*source.value);
    detail::NodeBase& self = *scope->node;
    auto selfAlive = scope->guard.token();
    auto last = std::make_shared<R>(current);
    Subscription sub =
        source.listeners.add([&c, &self, selfAlive, last, select = selection.select](const V*, const V& next) {
            if (!selfAlive)
                return;
            R picked = select(next);
            if (detail::valuesDiffer(*last, picked)) {
                *last = std::move(picked);
                c.markDirty(self);
            }
        });
    c.addDependency(self, source, std::move(sub));
    return current;
}

template <class V>
V Ref::read(const Provider<V>& provider) const {
    return container().read(provider);
}

template <class V>
void Ref::listen(const Provider<V>& provider,
                 std::type_identity_t<std::function<void(const V*, const V&)>> callback) const {
    auto scope = lock();
    scope->subscriptions.push_back(scope->container->listen(provider, std::move(callback)));
}

template <class N>
N& Ref::notifier(const NotifierProvider<N>& provider) const {
    return container().notifier(provider);
}

template <class V>
void Ref::invalidate(const Provider<V>& provider) const {
    container().invalidate(provider);
}

// ------------------------------------------------------------------------------------------------
// ProviderContainer templates

template <class V>
V ProviderContainer::read(const Provider<V>& provider) {
    Operation op(*this);
    auto& node = static_cast<detail::ValueNode<V>&>(obtain(provider.definition(), provider.argument()));
    ensureFresh(node);
    considerDisposal(node);
    return *node.value;
}

template <class V, class R>
R ProviderContainer::read(const Selection<V, R>& selection) {
    return selection.select(read(selection.provider));
}

template <class V>
Subscription ProviderContainer::listen(const Provider<V>& provider,
                                       std::type_identity_t<std::function<void(const V*, const V&)>> callback,
                                       bool fireImmediately) {
    Operation op(*this);
    auto& node = static_cast<detail::ValueNode<V>&>(obtain(provider.definition(), provider.argument()));
    Subscription inner = node.listeners.add(callback);
    ensureFresh(node, false);
    if (fireImmediately && node.value) {
        const V current = *node.value;
        callback(nullptr, current);
    }
    return wrapSubscription(node, std::move(inner));
}

template <class V>
Subscription ProviderContainer::watch(const Provider<V>& provider,
                                      std::type_identity_t<std::function<void(const V&)>> callback) {
    return listen<V>(provider, [cb = std::move(callback)](const V*, const V& next) { cb(next); });
}

template <class V, class R>
Subscription ProviderContainer::listen(const Selection<V, R>& selection,
                                       std::type_identity_t<std::function<void(const R*, const R&)>> callback,
                                       bool fireImmediately) {
    Operation op(*this);
    auto& node =
        static_cast<detail::ValueNode<V>&>(obtain(selection.provider.definition(), selection.provider.argument()));
    auto last = std::make_shared<std::optional<R>>();
    Subscription inner = node.listeners.add([last, callback, select = selection.select](const V*, const V& next) {
        R picked = select(next);
        if (*last && !detail::valuesDiffer(**last, picked))
            return;
        std::optional<R> previous = std::exchange(*last, picked);
        callback(previous ? &*previous : nullptr, picked);
    });
    ensureFresh(node, false);
    if (node.value) {
        *last = selection.select(*node.value);
        if (fireImmediately) {
            const R current = **last;
            callback(nullptr, current);
        }
    }
    return wrapSubscription(node, std::move(inner));
}

template <class V, class R>
Subscription ProviderContainer::watch(const Selection<V, R>& selection,
                                      std::type_identity_t<std::function<void(const R&)>> callback) {
    return listen<V, R>(selection, [cb = std::move(callback)](const R*, const R& next) { cb(next); });
}

template <class V>
Subscription ProviderContainer::keepAlive(const Provider<V>& provider) {
    Operation op(*this);
    return addKeepAlive(obtain(provider.definition(), provider.argument()));
}

template <class V>
void ProviderContainer::invalidate(const Provider<V>& provider) {
    Operation op(*this);
    if (auto* node = find(*provider.definition(), provider.argument().get()))
        invalidateNode(*node);
}

template <class N>
N& ProviderContainer::notifier(const NotifierProvider<N>& provider) {
    Operation op(*this);
    detail::NodeBase& node = obtain(provider.definition(), provider.argument());
    ensureFresh(node, false);
    considerDisposal(node);
    auto* holder = dynamic_cast<detail::NotifierHolder<N>*>(&node);
    if (!holder || !holder->notifier)
        throw std::logic_error("provider holds no controller of this type");
    return *holder->notifier;
}

namespace detail {

// Suspends until the node's value changes; throws ProviderDisposedError if the node goes away first.
template <class V>
class NextChange {
public:
    explicit NextChange(ValueNode<V>& node) : node_(&node), nodeAlive_(node.guard.token()) {}
    bool await_ready() const noexcept { return !nodeAlive_; }
    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        changed_ = node_->listeners.add([this](const V*, const V&) { resume(false); });
        disposed_ = node_->disposed.add([this] { resume(true); });
    }
    void await_resume() {
        changed_.reset();
        disposed_.reset();
        if (lost_ || !nodeAlive_)
            throw ProviderDisposedError("provider disposed while awaited");
    }

private:
    void resume(bool lost) {
        if (!handle_)
            return;
        lost_ = lost;
        std::exchange(handle_, nullptr).resume();
    }
    ValueNode<V>* node_;
    LifeToken nodeAlive_;
    std::coroutine_handle<> handle_;
    Subscription changed_;
    Subscription disposed_;
    bool lost_ = false;
};

} // namespace detail

template <class T>
QCoro::Task<T> ProviderContainer::future(Provider<AsyncValue<T>> provider) {
    const LifeToken containerAlive = token();
    Subscription hold = keepAlive(provider);
    for (;;) {
        if (!containerAlive)
            throw ProviderDisposedError("container destroyed while a provider was awaited");
        auto* node =
            static_cast<detail::ValueNode<AsyncValue<T>>*>(find(*provider.definition(), provider.argument().get()));
        if (!node)
            throw ProviderDisposedError("provider disposed while awaited");
        {
            Operation op(*this);
            ensureFresh(*node, false);
        }
        if (node->value && !node->value->isLoading())
            co_return node->value->value();
        co_await detail::NextChange<AsyncValue<T>>(*node);
    }
}

} // namespace vl::kit
