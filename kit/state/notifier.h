#pragma once

#include "kit/state/provider_container.h"

namespace vl::kit {

// A controller that holds a state and publishes each new one to the watchers of its provider.
// The container creates it on first read and keeps the same instance across invalidations; build()
// runs again each time. Work started by an earlier build checks alive() before changing anything.
template <class S>
class Notifier {
public:
    using StateType = S;
    using ValueType = S;

    virtual ~Notifier() = default;

    bool hasState() const { return node_ && node_->value.has_value(); }
    // The current state; throws std::logic_error before the first build finished.
    const S& state() const {
        if (!hasState())
            throw std::logic_error("controller has no state yet");
        return *node_->value;
    }
    // Publishes a new state (watchers are told when it differs). Does nothing once disposed.
    void setState(S next) {
        if (node_ && alive())
            node_->setValue(std::move(next));
    }

    virtual S build() = 0;

protected:
    const Ref& ref() const { return ref_; }
    // Alive while the current build is; dead after a rebuild or disposal.
    LifeToken alive() const { return ref_.alive(); }
    ProviderContainer& container() const { return ref_.container(); }

private:
    template <class N, class Arg>
    friend struct NotifierDefinitionAccess;
    detail::ValueNode<S>* node_ = nullptr;
    Ref ref_;
};

// A controller whose state arrives asynchronously: build() is a coroutine giving the first state.
template <class S>
class AsyncNotifier {
public:
    using StateType = S;
    using ValueType = AsyncValue<S>;

    virtual ~AsyncNotifier() = default;

    // False before the first build began (no state to read yet).
    bool hasState() const { return node_ && node_->value.has_value(); }
    const AsyncValue<S>& state() const {
        if (!node_ || !node_->value)
            throw std::logic_error("controller has no state yet");
        return *node_->value;
    }
    void setState(AsyncValue<S> next) {
        if (node_ && alive())
            node_->setValue(std::move(next));
    }
    void setData(S data) { setState(AsyncValue<S>::data(std::move(data))); }

    // The loaded state once there is one (throws the load's error).
    QCoro::Task<S> future() { return ref_.container().future(Provider<AsyncValue<S>>(node_->def, node_->arg)); }

    virtual QCoro::Task<S> build() = 0;

protected:
    const Ref& ref() const { return ref_; }
    LifeToken alive() const { return ref_.alive(); }
    ProviderContainer& container() const { return ref_.container(); }

private:
    template <class N, class Arg>
    friend struct NotifierDefinitionAccess;
    detail::ValueNode<AsyncValue<S>>* node_ = nullptr;
    Ref ref_;
};

template <class N, class Arg>
struct NotifierDefinitionAccess {
    template <class Node>
    static void attach(N& notifier, Node* node, Ref ref) {
        notifier.node_ = node;
        notifier.ref_ = std::move(ref);
    }
};

namespace detail {

template <class N>
concept AsyncController = std::same_as<typename N::ValueType, AsyncValue<typename N::StateType>>;

// Arg is void for a single provider, the key type for a family.
template <class N, class Arg>
struct NotifierDefinition final : DefinitionBase {
    using Factory = std::function<std::unique_ptr<N>(const ArgKeyBase*)>;
    NotifierDefinition(Factory f, ProviderOptions o) : DefinitionBase(std::move(o)), factory(std::move(f)) {}
    Factory factory;
    std::weak_ptr<const DefinitionBase> self;

    using S = typename N::StateType;

    struct SyncNode final : ValueNode<S>, NotifierHolder<N> {
        using ValueNode<S>::ValueNode;
        std::shared_ptr<void> releaseOwned() override { return std::shared_ptr<N>(std::move(this->notifier)); }
        void buildValue(Ref ref) override {
            if (!this->notifier)
                this->notifier = static_cast<const NotifierDefinition&>(*this->def).factory(this->arg.get());
            NotifierDefinitionAccess<N, Arg>::attach(*this->notifier, this, ref);
            S first = this->notifier->build();
            this->value = std::move(first);
        }
    };

    struct AsyncControllerNode final : AsyncNode<S>, NotifierHolder<N> {
        using AsyncNode<S>::AsyncNode;
        std::shared_ptr<void> releaseOwned() override { return std::shared_ptr<N>(std::move(this->notifier)); }
        QCoro::Task<S> startTask(Ref ref) override {
            if (!this->notifier)
                this->notifier = static_cast<const NotifierDefinition&>(*this->def).factory(this->arg.get());
            NotifierDefinitionAccess<N, Arg>::attach(*this->notifier, this, ref);
            return this->notifier->build();
        }
    };

    std::unique_ptr<NodeBase> createNode(ProviderContainer& c, std::shared_ptr<const ArgKeyBase> a) const override {
        if constexpr (AsyncController<N>)
            return std::make_unique<AsyncControllerNode>(c, self.lock(), std::move(a));
        else
            return std::make_unique<SyncNode>(c, self.lock(), std::move(a));
    }
};

} // namespace detail

// Provider of controller N, made by factory() (default: N's default constructor).
template <class N>
NotifierProvider<N> makeNotifierProvider(ProviderOptions options = {},
                                         std::function<std::unique_ptr<N>()> factory = {}) {
    if (!factory)
        factory = [] { return std::make_unique<N>(); };
    auto def = detail::finishDefinition(std::make_shared<detail::NotifierDefinition<N, void>>(
        [f = std::move(factory)](const detail::ArgKeyBase*) { return f(); }, std::move(options)));
    return NotifierProvider<N>(std::move(def));
}

// One controller per key, made by factory(arg) (default: N(arg)).
template <class Arg, class N>
Family<Arg, NotifierProvider<N>> makeNotifierFamily(ProviderOptions options = {},
                                                    std::function<std::unique_ptr<N>(const Arg&)> factory = {}) {
    if (!factory)
        factory = [](const Arg& arg) { return std::make_unique<N>(arg); };
    auto def = detail::finishDefinition(
        std::make_shared<detail::NotifierDefinition<N, Arg>>(
            [f = std::move(factory)](const detail::ArgKeyBase* key) { return f(detail::argOf<Arg>(key)); },
            std::move(options)),
        true);
    return Family<Arg, NotifierProvider<N>>(std::move(def));
}

} // namespace vl::kit
