/*
 * Keeps a graph of lazily built values: nodes are created on first access, rebuilt when something
 * they read changes, and torn down when unwatched, reset, or when the container ends. A build runs
 * inside a BuildScope that owns its subscriptions and hooks, and a Ref reaches the container only
 * through that scope. A change marks readers dirty, and flush then refreshes the watched ones and
 * discards the rest. Disposed nodes wait in graveyard_, which finishOperation empties once the
 * outermost Operation ends, so a running callback never loses its node.
 */
#include "kit/state/provider_container.h"

#include <QDebug>

#include <algorithm>

namespace vl::kit {

// --- Ref -----------------------------------------------------------------------------------------

std::shared_ptr<detail::BuildScope> Ref::lock() const {
    // A Ref holds its build only weakly, so this fails once the scope is gone, and also for a
    // default-constructed Ref. The returned pointer keeps the scope alive while the caller uses
    // it.
    auto scope = scope_.lock();
    if (!scope)
        throw ProviderDisposedError("provider was rebuilt or disposed; this Ref is no longer active");
    return scope;
}

ProviderContainer& Ref::container() const { return *lock()->container; }

void Ref::onDispose(std::function<void()> hook) const { lock()->disposeHooks.push_back(std::move(hook)); }

// The count sits on the node, not on the build, so the handle still holds after a rebuild.
Subscription Ref::keepAlive() const {
    auto scope = lock();
    ProviderContainer::Operation op(*scope->container);
    return scope->container->addKeepAlive(*scope->node);
}

void Ref::invalidateSelf() const {
    // This local pointer keeps the scope alive while the invalidation drops the node's own
    // reference to it.
    auto scope = lock();
    ProviderContainer::Operation op(*scope->container);
    scope->container->invalidateNode(*scope->node);
}

// --- Scopes --------------------------------------------------------------------------------------

namespace {

struct ScopeRegistry {
    // Weak, so the registry does not prolong a definition's life; expired entries are skipped when
    // listing.
    std::vector<std::weak_ptr<const detail::DefinitionBase>> definitions;
    CallbackList<> sessionHooks;
};

ScopeRegistry& scopeRegistry() {
    // Created on first use, because providers may be globals in several translation units, whose
    // initialisation order the language leaves open.
    static ScopeRegistry registry;
    return registry;
}

} // namespace

std::uint64_t detail::DefinitionBase::nextDefinitionSequence() {
    static std::uint64_t next = 0;
    return next++;
}

void detail::registerScopedDefinition(const std::shared_ptr<const DefinitionBase>& def) {
    scopeRegistry().definitions.push_back(def);
}

std::vector<std::shared_ptr<const detail::DefinitionBase>> declaredDefinitions(ProviderScope scope) {
    std::vector<std::shared_ptr<const detail::DefinitionBase>> out;
    for (const auto& weak : scopeRegistry().definitions)
        if (auto def = weak.lock(); def && def->options.scope == scope)
            out.push_back(std::move(def));
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->sequence < b->sequence; });
    return out;
}

Subscription onScopeReset(ProviderScope scope, std::function<void()> hook) {
    // App resets run no hooks, so the caller gets an empty subscription. Session hooks are shared
    // process-wide: a Session reset in whichever container notifies them.
    if (scope != ProviderScope::Session)
        return {};
    return scopeRegistry().sessionHooks.add(std::move(hook));
}

// --- ProviderContainer ---------------------------------------------------------------------------

ProviderContainer::ProviderContainer() = default;

ProviderContainer::~ProviderContainer() {
    // From here on obtain creates no nodes: a dispose hook that reads a provider without one gets
    // ProviderDisposedError.
    destroying_ = true;
    // Subscriptions and keep-alive handles that outlive the container turn into no-ops.
    guard_.revoke();
    // Not lowered again, so Operations opened by the hooks below cannot reach depth 0 and start
    // finishOperation in the middle of destruction.
    ++depth_;
    // Newest first, so values are disposed before the ones they were built from.
    std::vector<detail::NodeBase*> order;
    // Pointers are collected first because dispose erases from nodes_, which would invalidate a
    // loop over the map itself.
    order.reserve(nodes_.size());
    for (auto& [key, node] : nodes_)
        order.push_back(node.get());
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->order > b->order; });
    for (auto* node : order)
        dispose(*node);
    graveyard_.clear();
}

// Returns null when there is no node. Definitions compare by address but arguments by value, so
// two separately made keys holding 7 find the same node.
detail::NodeBase* ProviderContainer::find(const detail::DefinitionBase& def, const detail::ArgKeyBase* arg) const {
    // A non-owning key for the lookup.
    Key key{&def, std::shared_ptr<const detail::ArgKeyBase>(std::shared_ptr<void>(), arg)};
    auto it = nodes_.find(key);
    return it == nodes_.end() ? nullptr : it->second.get();
}

detail::NodeBase& ProviderContainer::obtain(const std::shared_ptr<const detail::DefinitionBase>& def,
                                            const std::shared_ptr<const detail::ArgKeyBase>& arg) {
    if (auto* node = find(*def, arg.get()))
        return *node;
    if (destroying_)
        throw ProviderDisposedError("container is being destroyed");
    auto node = def->createNode(*this, arg);
    node->order = nextOrder_++;
    auto* raw = node.get();
    // The key's raw definition pointer stays valid because the node stored beside it shares
    // ownership of the definition.
    nodes_.emplace(Key{def.get(), arg}, std::move(node));
    return *raw;
}

void ProviderContainer::teardownBuild(detail::NodeBase& node) {
    auto scope = std::move(node.scope);
    if (!scope)
        return;
    // Revoke first: hooks and dependency cancellations must not reach this build any more.
    scope->guard.revoke();
    // The list is moved out so that a hook registering another one cannot disturb this loop.
    auto hooks = std::move(scope->disposeHooks);
    for (auto& hook : hooks) {
        try {
            hook();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[state] dispose hook failure:" << node.name() << e.what();
        }
    }
    // Dropping the dependency subscriptions may leave the sources unwatched.
    scope->subscriptions.clear();
}

void ProviderContainer::rebuild(detail::NodeBase& node) {
    // Thrown before anything is changed, so the build already running keeps its scope. If A reads
    // B and B reads A, the stack holds A and B and the message ends in "A -> B -> A".
    if (node.state == detail::NodeBase::State::Building) {
        QString path;
        for (auto* n : buildStack_)
            path += n->name() + QStringLiteral(" -> ");
        throw ProviderCycleError(QStringLiteral("provider cycle: %1%2").arg(path, node.name()).toStdString());
    }
    std::erase(dirty_, &node);
    teardownBuild(node);
    node.scope = std::make_shared<detail::BuildScope>();
    node.scope->node = &node;
    node.scope->container = this;
    node.state = detail::NodeBase::State::Building;
    node.height = 0;
    node.buildSerial = nextBuildSerial_++;
    node.buildError = nullptr;
    buildStack_.push_back(&node);
    try {
        node.buildValue(Ref(node.scope));
    } catch (...) {
        // The failure is stored rather than thrown, so the stack is popped below and the caller of
        // ensureFresh chooses whether to see it.
        node.buildError = std::current_exception();
        node.discardValue();
        qWarning().noquote() << "[state] build failure:" << node.name() << exceptionText(node.buildError);
    }
    buildStack_.pop_back();
    // Set after a failure too: later reads rethrow the stored error instead of running the build
    // again, until the node is invalidated.
    node.state = detail::NodeBase::State::Built;
}

void ProviderContainer::ensureFresh(detail::NodeBase& node, bool rethrow) {
    using State = detail::NodeBase::State;
    switch (node.state) {
    case State::Building:
        rebuild(node); // throws the cycle error
        break;
    case State::Unbuilt:
        rebuild(node);
        break;
    case State::Dirty:
        // Unlike a first build, this also tells the listeners if the value changed, which marks
        // the readers dirty in turn.
        node.refresh();
        break;
    case State::Built:
        break;
    }
    if (rethrow && node.buildError)
        std::rethrow_exception(node.buildError);
}

void ProviderContainer::addDependency(detail::NodeBase& dependent, detail::NodeBase& source,
                                      Subscription subscription) {
    if (dependent.scope)
        dependent.scope->subscriptions.push_back(wrapSubscription(source, std::move(subscription)));
    // Sources at heights 0 and 2 give 3, in whichever order they are added; rebuild starts again
    // from 0.
    dependent.height = std::max(dependent.height, source.height + 1);
}

void ProviderContainer::markDirty(detail::NodeBase& node) {
    // A node that is building may be told of a change by the very source it is reading; it takes
    // the new value anyway, so it must not be queued. Dirty nodes are queued already.
    if (node.state != detail::NodeBase::State::Built)
        return;
    node.state = detail::NodeBase::State::Dirty;
    dirty_.push_back(&node);
}

void ProviderContainer::invalidateNode(detail::NodeBase& node) {
    if (node.state == detail::NodeBase::State::Built)
        markDirty(node);
    else if (node.state == detail::NodeBase::State::Unbuilt)
        return;
    flush();
}

void ProviderContainer::flush() {
    if (flushing_)
        return;
    flushing_ = true;
    // Lowest first: a value is rebuilt after everything it reads, so each is rebuilt once per change.
    while (!dirty_.empty()) {
        // Searched anew each round because refreshing a node can queue more. Equal heights go by
        // creation order.
        auto it = std::min_element(dirty_.begin(), dirty_.end(), [](auto* a, auto* b) {
            return a->height != b->height ? a->height < b->height : a->order < b->order;
        });
        detail::NodeBase* node = *it;
        // Removed before the refresh, whose listeners may grow dirty_ and invalidate the iterator,
        // or queue this node again.
        dirty_.erase(it);
        if (node->state != detail::NodeBase::State::Dirty)
            continue;
        if (node->listenerCount() > 0)
            node->refresh();
        else
            discard(*node);
    }
    flushing_ = false;
}

// The node stays in the map, unlike after dispose, so handles to it remain valid and the next read
// builds it.
void ProviderContainer::discard(detail::NodeBase& node) {
    teardownBuild(node);
    node.discardValue();
    node.buildError = nullptr;
    node.state = detail::NodeBase::State::Unbuilt;
    considerDisposal(node);
}

void ProviderContainer::considerDisposal(detail::NodeBase& node) {
    // Only queued here; finishOperation decides. The token lets it skip a node that was queued
    // twice and disposed the first time.
    if (node.def->options.autoDispose)
        disposalCandidates_.emplace_back(&node, node.guard.token());
}

void ProviderContainer::dispose(detail::NodeBase& node) {
    node.guard.revoke();
    std::erase(dirty_, &node);
    teardownBuild(node);
    node.state = detail::NodeBase::State::Unbuilt;
    node.disposed.notify();
    // Looked up only after the notification, since a callback that creates a node may rehash the
    // map and invalidate iterators.
    auto it = nodes_.find(
        Key{node.def.get(), std::shared_ptr<const detail::ArgKeyBase>(std::shared_ptr<void>(), node.arg.get())});
    if (it != nodes_.end()) {
        // Freed once the outermost operation ends: a callback of this node may still be running.
        graveyard_.push_back(std::move(it->second));
        nodes_.erase(it);
    }
}

void ProviderContainer::finishOperation() {
    // Keeps Operations opened by hooks and cancellations from re-entering this function. If A, the
    // only watcher of B, is disposed and both are auto-dispose, dropping A's subscription queues B
    // and the same loop takes it.
    ++depth_;
    while (!disposalCandidates_.empty()) {
        auto [node, alive] = disposalCandidates_.back();
        disposalCandidates_.pop_back();
        if (alive && node->def->options.autoDispose && node->listenerCount() == 0 && node->keepAlives == 0 &&
            node->state != detail::NodeBase::State::Building)
            dispose(*node);
    }
    flush();
    --depth_;
    if (depth_ == 0) {
        graveyard_.clear();
        released_.clear();
    }
}

void ProviderContainer::resetScope(ProviderScope scope) {
    Operation op(*this);
    std::vector<std::pair<detail::NodeBase*, LifeToken>> targets;
    for (auto& [key, node] : nodes_)
        if (node->def->options.scope == scope)
            targets.emplace_back(node.get(), node->guard.token());
    // Readers first: disposing one may leave what it read unwatched, so that goes too instead of being
    // rebuilt for nobody.
    std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) {
        if (a.first->height != b.first->height)
            return a.first->height > b.first->height;
        if (a.first->def != b.first->def)
            return a.first->def->sequence < b.first->def->sequence;
        return a.first->order < b.first->order;
    });
    for (auto& [node, alive] : targets) {
        if (!alive) // an earlier reset may have disposed it
            continue;
        // Unwatched values go whether or not they are auto-dispose.
        if (node->listenerCount() == 0 && node->keepAlives == 0 && node->state != detail::NodeBase::State::Building) {
            dispose(*node);
            continue;
        }
        // Watched: rebuilt from a new controller once every target is torn down (flush builds lowest
        // first, so each reads fresh sources and is built once); the old one is freed when this
        // operation ends.
        teardownBuild(*node);
        if (auto owned = node->releaseOwned())
            released_.push_back(std::move(owned));
        // A node held only by keep-alives also gets here; flush finds no listeners and discards it
        // instead of rebuilding.
        markDirty(*node); // a node still unbuilt or already dirty is built fresh anyway
    }
    flush();
    if (scope == ProviderScope::Session)
        scopeRegistry().sessionHooks.notify();
}

std::vector<std::uint64_t> ProviderContainer::liveBuilds(const detail::DefinitionBase& def) const {
    std::vector<std::uint64_t> out;
    // Serials start at 1, so 0 means the node never ran a build, even if a value was set from
    // outside. The map gives the results no particular order.
    for (const auto& [key, node] : nodes_)
        if (key.def == &def && node->state != detail::NodeBase::State::Unbuilt && node->buildSerial)
            out.push_back(node->buildSerial);
    return out;
}

void ProviderContainer::build(const std::shared_ptr<const detail::DefinitionBase>& def) {
    // Without an argument, argOf would dereference a null key.
    if (def->keyed)
        throw std::logic_error("a family is built through its argument");
    Operation op(*this);
    ensureFresh(obtain(def, {}), false);
}

Subscription ProviderContainer::wrapSubscription(detail::NodeBase& node, Subscription inner) {
    auto held = std::make_shared<Subscription>(std::move(inner));
    return Subscription([this, containerAlive = token(), nodeAlive = node.guard.token(), &node, held] {
        // With either token dead, neither the container nor the node may be touched; only the
        // inner subscription is released.
        if (!containerAlive || !nodeAlive) {
            held->reset();
            return;
        }
        Operation op(*this);
        held->reset();
        considerDisposal(node);
    });
}

Subscription ProviderContainer::addKeepAlive(detail::NodeBase& node) {
    // Handles add up: with two of them, the node becomes a disposal candidate at each release but
    // stays until both are gone.
    ++node.keepAlives;
    return Subscription([this, containerAlive = token(), nodeAlive = node.guard.token(), &node] {
        if (!containerAlive || !nodeAlive)
            return;
        Operation op(*this);
        --node.keepAlives;
        considerDisposal(node);
    });
}

} // namespace vl::kit
