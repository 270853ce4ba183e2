// Storage observation: one stored value of a logic, for the logic itself or an actor, by
// the key derived from the logic's manifest or by a raw key.

#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "support/log/log.h"
#include "ulvo/manifest/manifest.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/storagekey.h"

namespace velklab {

namespace proto = ulvo::protocol;

tl::expected<ActionSchema, LabError>
ExecutionEnvironment::get_observe_storagekey(const std::vector<std::string>& parts) const {
    if (parts.size() < 3) {
        return tl::unexpected(
            LabError::message("Insufficient arguments for observe command. Expected format: "
                              "<logic_name>.Sender.<field_name>"));
    }
    const std::string& logic = parts[0];
    const std::string& holder = parts[1];
    auto logic_id = cache_logic_id(logic);
    if (!logic_id) {
        return tl::unexpected(LabError(LabErrorKind::WrongLogicName, logic));
    }
    const bool own_state = holder == "Logic";
    proto::Identifier actor;
    if (own_state) {
        actor = logic_id->identifier();
    } else if (holder == "Sender") {
        auto sender = cache_sender_address();
        if (!sender) {
            return tl::unexpected(LabError(LabErrorKind::SenderNotConfigured));
        }
        actor = *sender;
    } else if (auto user = cache_user_address(holder)) {
        actor = *user;
    } else if (auto other = cache_logic_id(holder)) {
        actor = other->identifier();
    } else if (holder.size() >= 2 && holder[0] == '0' && (holder[1] == 'x' || holder[1] == 'X')) {
        auto address = proto::Identifier::from_str(holder);
        if (!address) {
            return tl::unexpected(LabError::message(std::move(address.error())));
        }
        actor = *address;
    } else {
        return tl::unexpected(LabError(LabErrorKind::UserNotFound, holder));
    }

    const std::vector<std::string> fields(parts.begin() + 2, parts.end());
    auto log = velk::log::logger("velklab::cmd_procs::logic_storage");
    if (log->should_log(spdlog::level::debug)) {
        log->debug("user_addr {}, logic_id {}, logic {}, statefields {}", actor.to_string(),
                   logic_id->to_string(), logic, velk::ast::debug(fields));
    }
    std::string key;
    if (fields.size() == 1 && fields[0].starts_with("0x")) {
        auto segment = path_segment(fields[0]);
        if (!segment) {
            return tl::unexpected(std::move(segment.error()));
        }
        key = std::move(*segment);
    } else {
        auto manifest = [&]() -> tl::expected<ulvo::manifest::Manifest, LabError> {
            auto bytes = cache_get_enc_manifest(logic);
            if (!bytes) {
                return tl::unexpected(std::move(bytes.error()));
            }
            auto m = ulvo::manifest::Manifest::dezornize(bytes->bytes);
            if (!m) {
                return tl::unexpected(
                    LabError(LabErrorKind::ManifestDezornize, m.error().to_string()));
            }
            return std::move(*m);
        }();
        if (!manifest) {
            return tl::unexpected(
                LabError::message(manifest.error().display() +
                                  " Manifest couldn't be found on server for logic name " + logic +
                                  ". Recompile this logic"));
        }
        std::string path;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            path += i == 0 ? "" : ".";
            path += fields[i];
        }
        auto statefields = parse_statefields(own_state, path, *manifest);
        if (!statefields) {
            return tl::unexpected(std::move(statefields.error()));
        }
        auto& [slot, accessors] = *statefields;
        if (log->should_log(spdlog::level::debug)) {
            log->debug("slot {} accessors {}", slot, velk::ast::debug(accessors));
        }
        auto derived = get_storagekey(slot, accessors);
        if (!derived) {
            return tl::unexpected(std::move(derived.error()));
        }
        const auto* storage_key = derived->get_if<GetStorageKey>();
        const proto::logic_storage::StorageKey* carried = nullptr;
        if (storage_key != nullptr && storage_key->response.data) {
            carried = std::get_if<proto::logic_storage::StorageKey>(&*storage_key->response.data);
        }
        if (carried == nullptr) {
            return tl::unexpected(LabError(LabErrorKind::UnknownSchemaType));
        }
        key = key_hex(carried->value);
    }
    const std::string request_path =
        "/accounts/" + actor.to_string() + "/storage/" + logic_id->to_string() + "/" + key;
    auto answer = make_request(request_path, std::nullopt, proto::HttpMethod::Get, true);
    if (!answer) {
        return tl::unexpected(std::move(answer.error()));
    }
    return ActionSchema::deserialize_json<GetObserveStorageKey>(*answer);
}

} // namespace velklab
