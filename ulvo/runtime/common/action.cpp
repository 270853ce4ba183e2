/*
 * Builds actions and answers how far a participant may be accessed. NewAction draws the
 * identifier, sets the defaults and then runs the options, which write straight into the private
 * fields. The access table is held by shared pointer, so actions given the same table see each
 * other's changes to it.
 */
#include "ulvo/runtime/common/action.h"

#include "support/digest.h"

namespace ulvo::runtime {

bool SystemRandom(std::span<uint8_t> out) {
    velk::support::random_bytes(out);
    return true;
}

tl::expected<int64_t, Error> Action::Access(const Bytes32& id) const {
    // Without entries everyone gets level 0, but a single entry shuts out the unlisted: with {A:
    // 1}, A gets 1 and B gets the error.
    if (!access_ || access_->empty()) {
        return 0;
    }
    auto it = access_->find(id);
    if (it == access_->end()) {
        return tl::unexpected(Error("actor not accessible"));
    }
    return it->second;
}

tl::expected<std::shared_ptr<Action>, Error>
NewAction(std::string callsite, zorn::Document calldata, std::span<const ActionOption> options,
          const Bytes32& origin, const RandomSource& random) {
    auto a = std::make_shared<Action>();
    if (!random || !random(a->identifier_)) {
        return tl::unexpected(Error("random source failed: no action identifier"));
    }
    a->callsite_ = std::move(callsite);
    a->calldata_ = std::move(calldata);
    a->origin_ = origin;
    a->caller_ = origin;
    // Options run after the defaults and in order, so SetCaller replaces the origin as caller and
    // a later option overrides an earlier one.
    for (const ActionOption& o : options) {
        o(*a);
    }
    return a;
}

ActionOption SetAccessList(std::shared_ptr<AccessTable> table) {
    return [table = std::move(table)](Action& a) { a.access_ = table; };
}

ActionOption SetCaller(const Bytes32& id) {
    return [id](Action& a) { a.caller_ = id; };
}

ActionOption SetAccess(const Bytes32& id, int64_t level) {
    return [id, level](Action& a) {
        // A filled table is changed in place, also for others sharing it; an empty one is replaced
        // and left untouched.
        if (!a.access_ || a.access_->empty()) {
            a.access_ = std::make_shared<AccessTable>();
        }
        (*a.access_)[id] = level;
    };
}

std::optional<zorn::Buffer> parameter_get(const ParameterTable* table, const std::string& name) {
    if (table == nullptr) {
        return std::nullopt;
    }
    auto it = table->find(name);
    if (it == table->end()) {
        return std::nullopt;
    }
    return it->second;
}

} // namespace ulvo::runtime
