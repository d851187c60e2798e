#pragma once

#include "kit/async/async_value.h"
#include "kit/async/subscription.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace vl::kit {

class ProviderContainer;
class Ref;

// A provider read (directly or through others) while it is being built.
class ProviderCycleError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The provider was disposed (or its container destroyed) while someone waited for it.
class ProviderDisposedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a provider's value belongs. Session values hold one signed-in member's data: the container
// discards all of them together (ProviderContainer::resetScope), so none survives into the next session.
enum class ProviderScope { App, Session };

struct ProviderOptions {
    QString name;             // for diagnostics
    bool autoDispose = false; // dropped once nothing watches it
    ProviderScope scope = ProviderScope::App;
};

// Options of a provider that holds the signed-in member's data. A reset discards values after
// everything that reads them, so no order is kept by hand.
inline ProviderOptions sessionScoped(QString name, bool autoDispose = false) {
    return {std::move(name), autoDispose, ProviderScope::Session};
}
// Reset ranks are gone: an int here would otherwise pass silently as autoDispose.
ProviderOptions sessionScoped(QString name, int) = delete;

namespace detail {

class NodeBase;

struct ArgKeyBase {
    virtual ~ArgKeyBase() = default;
    virtual bool equals(const ArgKeyBase& other) const = 0;
    virtual std::size_t hash() const = 0;
};

template <class A>
struct ArgKey final : ArgKeyBase {
    explicit ArgKey(A a) : arg(std::move(a)) {}
    A arg;
    bool equals(const ArgKeyBase& other) const override {
        const auto* o = dynamic_cast<const ArgKey*>(&other);
        return o && o->arg == arg;
    }
    std::size_t hash() const override {
        if constexpr (requires { qHash(arg); })
            return std::size_t(qHash(arg));
        else
            return std::hash<A>{}(arg);
    }
};

struct DefinitionBase {
    explicit DefinitionBase(ProviderOptions o) : options(std::move(o)), sequence(nextDefinitionSequence()) {}
    virtual ~DefinitionBase() = default;
    virtual std::unique_ptr<NodeBase> createNode(ProviderContainer& container,
                                                 std::shared_ptr<const ArgKeyBase> arg) const = 0;
    ProviderOptions options;
    std::uint64_t sequence; // order of declaration
    bool keyed = false;     // a family: its values are reached through an argument

    static std::uint64_t nextDefinitionSequence();
};

// Remembers every session-scoped definition as it is declared, so a reset needs no hand-kept list.
void registerScopedDefinition(const std::shared_ptr<const DefinitionBase>& def);

} // namespace detail

// Runs `hook` at every reset of the scope, for per-member state kept outside a container (caches).
[[nodiscard]] Subscription onScopeReset(ProviderScope scope, std::function<void()> hook);

// The session-scoped provider definitions declared so far, in order of declaration. For diagnostics and tests.
std::vector<std::shared_ptr<const detail::DefinitionBase>> declaredDefinitions(ProviderScope scope);

// A handle to a provider whose value reads as V. Copies name the same provider; keep one as a
// global or a static member and share it.
template <class V>
class Provider {
public:
    using Value = V;

    Provider(std::shared_ptr<const detail::DefinitionBase> def, std::shared_ptr<const detail::ArgKeyBase> arg = {})
        : def_(std::move(def)), arg_(std::move(arg)) {}

    const std::shared_ptr<const detail::DefinitionBase>& definition() const { return def_; }
    const std::shared_ptr<const detail::ArgKeyBase>& argument() const { return arg_; }
    QString name() const { return def_->options.name; }

private:
    std::shared_ptr<const detail::DefinitionBase> def_;
    std::shared_ptr<const detail::ArgKeyBase> arg_;
};

// One field of a provider's value: watchers of a selection hear only changes of that field.
template <class V, class R>
struct Selection {
    Provider<V> provider;
    std::function<R(const V&)> select;
};

template <class V, class F>
auto select(const Provider<V>& provider, F field) {
    using R = std::decay_t<std::invoke_result_t<F, const V&>>;
    return Selection<V, R>{provider, std::function<R(const V&)>(std::move(field))};
}

// Providers keyed by an argument; family(arg) is the provider of that key.
template <class Arg, class P>
class Family {
public:
    explicit Family(std::shared_ptr<const detail::DefinitionBase> def) : def_(std::move(def)) {}
    P operator()(Arg arg) const { return P(def_, std::make_shared<detail::ArgKey<Arg>>(std::move(arg))); }
    const std::shared_ptr<const detail::DefinitionBase>& definition() const { return def_; }

private:
    std::shared_ptr<const detail::DefinitionBase> def_;
};

// Provider of a controller N (a Notifier or AsyncNotifier); reads as the controller's state.
template <class N>
class NotifierProvider : public Provider<typename N::ValueType> {
public:
    using Provider<typename N::ValueType>::Provider;
    using NotifierType = N;
};

} // namespace vl::kit
