// Adding logics from their manifests, listing and showing them, their manifests, removal.

#include "ulvo/engine/logics.h"

#include <algorithm>
#include <cctype>

#include "support/digest.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::logic_manifest::CompileRequest;
using protocol::logic_manifest::GetEncLogicManifest;
using protocol::logic_manifest::LogicManifestResponse;
using protocol::logics::CallSite;
using protocol::logics::CreateLogic;
using protocol::logics::LogicDetails;
using protocol::logics::LogicManifestId;
using protocol::logics::LogicResponse;
using Kind = Message::Kind;

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// The manifest in one of the encodings adding accepts, or the failure's text.
Expected<manifest::Manifest> read_manifest(std::string_view encoding,
                                           std::span<const std::uint8_t> bytes) {
    const std::string word = upper(encoding);
    auto malformed = [](std::string text) {
        return tl::unexpected(message(Kind::MalformedManifest, std::move(text)));
    };
    if (word == "YML" || word == "YAML") {
        auto m = manifest::Manifest::from_yaml_bytes(bytes);
        return m ? Expected<manifest::Manifest>(std::move(*m)) : malformed(m.error().to_string());
    }
    if (word == "JSON") {
        auto m = manifest::Manifest::from_json_bytes(bytes);
        return m ? Expected<manifest::Manifest>(std::move(*m)) : malformed(m.error().to_string());
    }
    if (word == "ZORN") {
        auto m = manifest::Manifest::dezornize(bytes);
        return m ? Expected<manifest::Manifest>(std::move(*m)) : malformed(m.error().to_string());
    }
    return tl::unexpected(message(Kind::InvalidEncoding));
}

struct StateFlags {
    bool persistent = false;
    bool ephemeral = false;
};

StateFlags state_flags(const manifest::Manifest& m) {
    StateFlags f;
    for (const auto& element : m.elements) {
        if (const auto* s = std::get_if<manifest::State>(&element.value)) {
            using manifest::StateMode;
            f.persistent |= s->mode == StateMode::Persistent || s->mode == StateMode::Logic;
            f.ephemeral |= s->mode == StateMode::Ephemeral || s->mode == StateMode::Actor;
        }
    }
    return f;
}

std::string fields_text(const std::vector<manifest::UlvoTypeField>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += fields[i].label + " " + fields[i].field_type;
    }
    return out;
}

// The first entry whose name or logic id text is the key.
template <class Map> auto find_logic(Map& logics, std::string_view key) {
    return std::find_if(logics.begin(), logics.end(), [&](const auto& entry) {
        return entry.first == key || entry.second.logic_id.to_string() == key;
    });
}

std::map<std::string, LogicManifestId> listing(const Environment& e) {
    std::map<std::string, LogicManifestId> out;
    for (const auto& [name, l] : e.logics) {
        out.emplace(name, LogicManifestId{l.logic_id, {l.manifest.zornize()}});
    }
    return out;
}

LogicDetails details(const std::string& name, const Logic& l) {
    LogicDetails d;
    d.name = name;
    d.ready = l.deployed;
    d.edition = 0;
    d.engine = "ULVO";
    d.logic_id = l.logic_id;
    d.address = l.logic_id.identifier();
    d.manifest.bytes = velk::support::blake2b_256(l.manifest.zornize());
    // Positions number the elements; an element without one has no call site.
    for (const auto& element : l.manifest.manifest_elements()) {
        const auto* r = std::get_if<manifest::Routine>(&element.data.value);
        if (r == nullptr || !element.ptr) {
            continue;
        }
        d.callsites.insert_or_assign(r->name, CallSite{*element.ptr, r->kind, signature(*r)});
    }
    return d;
}

} // namespace

std::string signature(const manifest::Routine& routine) {
    return std::string("(") + fields_text(routine.accepts) + ") -> (" +
           fields_text(routine.returns) + ")";
}

LogicId new_logic_id_v0(bool persistent, bool ephemeral, bool third, bool asset,
                        std::uint16_t edition, const Address& address) {
    LogicId id;
    id.bytes[0] = static_cast<std::uint8_t>((persistent ? 0x08 : 0) | (ephemeral ? 0x04 : 0) |
                                            (third ? 0x02 : 0) | (asset ? 0x01 : 0));
    id.bytes[1] = static_cast<std::uint8_t>(edition >> 8);
    id.bytes[2] = static_cast<std::uint8_t>(edition & 0xff);
    std::copy(address.bytes.begin(), address.bytes.end(), id.bytes.begin() + 3);
    return id;
}

std::optional<ManifestFormat> manifest_format(std::string_view text) {
    const std::string word = upper(text);
    if (word == "YAML") {
        return ManifestFormat::Yaml;
    }
    if (word == "JSON") {
        return ManifestFormat::Json;
    }
    if (word == "ZORN") {
        return ManifestFormat::Zorn;
    }
    return std::nullopt;
}

std::string_view to_string(ManifestFormat format) {
    switch (format) {
    case ManifestFormat::Yaml:
        return "YAML";
    case ManifestFormat::Json:
        return "JSON";
    case ManifestFormat::Zorn:
        return "ZORN";
    }
    return "ZORN";
}

LogicResponse Engine::add_logic(std::string_view body, const std::string& env_name) {
    auto req = decode_body<CompileRequest>(body);
    if (!req) {
        return failure<LogicResponse>(std::move(req.error()));
    }
    auto env = environment(env_name);
    if (!env) {
        return failure<LogicResponse>(Kind::EnvironmentNotFound);
    }
    auto bytes = decode_hex_digits(strip_all_0x(req->manifest.content));
    if (!bytes) {
        return failure<LogicResponse>(Kind::InvalidHex, std::move(bytes.error()));
    }
    auto m = read_manifest(req->manifest.encoding, *bytes);
    if (!m) {
        return failure<LogicResponse>(std::move(m.error()));
    }
    const std::uint64_t consumed = m->compute_fuel();
    const Address address = Address::make();
    const StateFlags flags = state_flags(*m);
    const bool asset = m->kind == manifest::ManifestKind::Asset;
    const LogicId id = new_logic_id_v0(flags.persistent, flags.ephemeral, false, asset, 0, address);

    auto guard = (*env)->try_write();
    if (!guard) {
        return failure<LogicResponse>(Kind::WriteLockError, std::move(guard.error()));
    }
    Logic logic = Logic::make(id, std::move(*m));
    logic.deployed = !asset && !flags.persistent;
    if (auto added = (*guard)->add_logic(req->name, std::move(logic)); !added) {
        return failure<LogicResponse>(std::move(added.error()));
    }
    (*guard)->create_account(address, Account{{}, AccountKind::Logic});
    return success<LogicResponse>(CreateLogic{id, consumed});
}

LogicResponse Engine::get_logics(const Segments& segments, const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<LogicResponse>(Kind::EnvironmentNotFound);
    }
    auto guard = (*env)->read();
    if (!segments.empty()) {
        auto it = find_logic(guard->logics, segments[0]);
        if (it != guard->logics.end()) {
            return success<LogicResponse>(details(it->first, it->second));
        }
    }
    return success<LogicResponse>(listing(*guard));
}

LogicManifestResponse Engine::get_logic_manifest(const Segments& segments,
                                                 const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<LogicManifestResponse>(Kind::EnvironmentNotFound);
    }
    if (segments.size() >= 4) {
        return failure<LogicManifestResponse>(Kind::TooManyArguments);
    }
    if (segments.size() != 3 || segments[1] != "manifest") {
        return failure<LogicManifestResponse>(Kind::InvalidLogicsRequest);
    }
    const auto format = manifest_format(segments[2]);
    if (!format) {
        return failure<LogicManifestResponse>(Kind::InvalidEncoding);
    }
    auto guard = (*env)->read();
    auto it = find_logic(guard->logics, segments[0]);
    if (it == guard->logics.end()) {
        return failure<LogicManifestResponse>(Kind::LogicNotFound);
    }
    return success<LogicManifestResponse>(GetEncLogicManifest{
        std::string(to_string(*format)), protocol::prefixed_hex(it->second.manifest.zornize())});
}

LogicResponse Engine::wipe_logic(const Segments& segments, const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<LogicResponse>(Kind::EnvironmentNotFound);
    }
    const bool removed = (*env)->with_write([&](Environment& e) {
        if (segments.empty()) {
            e.clear_logics();
            return true;
        }
        return e.remove_logic(segments[0]).has_value();
    });
    if (!removed) {
        return failure<LogicResponse>(Kind::LogicNotFound);
    }
    return success<LogicResponse>();
}

} // namespace ulvo::engine
