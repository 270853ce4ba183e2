#include "ulvo/runtime/v040/action.h"

#include <chrono>

#include "support/digest.h"

namespace ulvo::runtime::v040 {

std::optional<std::span<const uint8_t>> Actor::parameterGet(std::string_view name) const {
    auto it = parameters_.find(name);
    if (it == parameters_.end()) {
        return std::nullopt;
    }
    return std::span<const uint8_t>(it->second);
}

std::shared_ptr<StaticActor> NewStaticActor(const Bytes32& id,
                                            std::shared_ptr<storage::Drive> storage,
                                            std::initializer_list<ActorOption> options) {
    auto a = std::make_shared<StaticActor>(id, std::move(storage));
    for (const auto& o : options) {
        o(*a);
    }
    return a;
}

std::shared_ptr<DynamicActor> NewDynamicActor(const Bytes32& id,
                                              std::shared_ptr<storage::Drive> storage,
                                              std::shared_ptr<events::Inbox> events,
                                              std::initializer_list<ActorOption> options) {
    auto a = std::make_shared<DynamicActor>(id, std::move(storage), std::move(events));
    for (const auto& o : options) {
        o(*a);
    }
    return a;
}

ActionOption BindActionExtern(std::string name, const Bytes32& logic) {
    return [name = std::move(name), logic](Action& a) { a.externs.insert_or_assign(name, logic); };
}

Result<Action> NewAction(ActorPtr origin, std::string callsite, zorn::Document calldata,
                         std::span<const ActionOption> options) {
    Action a;
    a.callsite = std::move(callsite);
    a.calldata = std::move(calldata);
    a.timestamp = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    velk::support::random_bytes(a.identifier);
    a.origin = std::move(origin);
    for (const auto& o : options) {
        o(a);
    }
    if (a.actors.contains(a.origin->Identifier())) {
        return tl::unexpected(Error(std::string("origin actor cannot be bound to the action")));
    }
    for (const auto& [id, actor] : a.actors) {
        if (actor->StorageRoot() != a.origin->StorageRoot()) {
            return tl::unexpected(Error(
                std::string("secondary actors must share the same storage root as the origin")));
        }
    }
    return a;
}

} // namespace ulvo::runtime::v040
