#include "support/hex.h"
#include "ulvo/engine/environment.h"
#include "ulvo/engine/message.h"
#include "ulvo/execute/call_result.h"

namespace ulvo::engine {

namespace {

tl::unexpected<std::string> fail_text(std::string_view text) {
    return tl::unexpected(std::string(text));
}

template <class T> bool read_param(const Bytes& value, T& out) {
    auto v = zorn::dezornize<T>(value);
    if (!v) {
        return false;
    }
    out = std::move(*v);
    return true;
}

} // namespace

Expected<std::string> Environment::create_asset(const InteractionRequest& request,
                                                const Logic& logic) {
    // Only an asset logic becomes an asset; a logic of kind logic is deployed by its routine.
    if (logic.manifest.kind != manifest::ManifestKind::Asset) {
        return tl::unexpected(message(Message::Kind::InvalidCallsiteKind, "create_asset"));
    }
    const Array32 id = logic.logic_id.identifier().bytes;
    AssetDescriptor d = AssetDescriptor::make(id);
    auto sender = resolve_sender(request.sender);
    if (!sender) {
        return tl::unexpected(std::move(sender.error()));
    }
    d.creator = sender->bytes;
    auto doc = zorn::dezornize<zorn::Document>(request.calldata.bytes);
    if (!doc) {
        return fail_text(texts::asset_not_document);
    }
    std::optional<std::string> symbol;
    std::optional<std::uint64_t> decimals;
    std::optional<Array32> manager;
    std::optional<zorn::U256> max_supply;
    std::optional<bool> enable_events;
    for (const auto& [key, value] : doc->entries()) {
        if (key == "symbol") {
            if (!read_param(value, symbol.emplace())) {
                return fail_text(texts::asset_symbol);
            }
        } else if (key == "decimals") {
            // The same failure text as the symbol.
            if (!read_param(value, decimals.emplace())) {
                return fail_text(texts::asset_symbol);
            }
        } else if (key == "manager") {
            if (!read_param(value, manager.emplace())) {
                return fail_text(texts::asset_manager);
            }
        } else if (key == "max_supply") {
            if (!read_param(value, max_supply.emplace())) {
                return fail_text(texts::asset_max_supply);
            }
        } else if (key == "enable_events") {
            if (!read_param(value, enable_events.emplace())) {
                return fail_text(texts::asset_enable_events);
            }
        } else {
            return tl::unexpected(fill(texts::asset_unknown_parameter, key));
        }
    }
    if (!symbol) {
        return fail_text(texts::missing_symbol);
    }
    if (!decimals) {
        return fail_text(texts::missing_decimals);
    }
    if (*decimals > 255) {
        return fail_text(texts::too_many_decimals);
    }
    if (!manager) {
        return fail_text(texts::missing_manager);
    }
    if (!max_supply) {
        return fail_text(texts::missing_max_supply);
    }
    if (!enable_events) {
        return fail_text(texts::missing_enable_events);
    }
    d.symbol = std::move(*symbol);
    d.decimals = static_cast<std::uint8_t>(*decimals);
    d.manager = *manager;
    d.max_supply = *max_supply;
    d.enable_events = *enable_events;
    if (Logic* stored = logic_by_id_mut(id)) {
        stored->deployed = true;
        stored->set_asset_descriptor(std::move(d));
    }
    execute::CallResult created;
    created.version = Version::V0_6_0;
    created.events = std::vector<execute::UlvoEvent050>{};
    return velk::support::to_hex(execute::zornize_results({created}));
}

} // namespace ulvo::engine
