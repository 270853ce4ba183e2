/*
 * Converts the snapshot records to and from two forms: a compact zorn record, whose fields are
 * told apart by position, and a document, whose fields are told apart by name. Every record
 * repeats the same four methods, and each pair of them has to list the same members. The records
 * nest, from the environment down to single asset entries, so a change to an inner record also
 * changes the form of the snapshot around it.
 */
#include "ulvo/engine/snapshot.h"

#include "ulvo/engine/document_form.h"

namespace ulvo::engine {

void LogicState::write(zorn::ZornWriteBuffer& buf) const {
    // The field order here is the byte format. read_zorn must name the same members in the same
    // order, since the record carries no names to match them by.
    zorn::write_record(buf, id, manifest_zorn, logic_state, sender_state, is_deployed,
                       has_asset_descriptor, asset_descriptor_zorn);
}

zorn::Result<void> LogicState::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, id, manifest_zorn, logic_state, sender_state, is_deployed,
                                  has_asset_descriptor, asset_descriptor_zorn);
}

zorn::Document LogicState::to_document() const {
    // The parentheses around *this matter in a macro argument: without them a pasted member access
    // would bind to this before the dereference. MEMBER gets no separate key, so renaming a member
    // also changes the document form.
    return document_of(MEMBER((*this), id), MEMBER((*this), manifest_zorn),
                       MEMBER((*this), logic_state), MEMBER((*this), sender_state),
                       MEMBER((*this), is_deployed), MEMBER((*this), has_asset_descriptor),
                       MEMBER((*this), asset_descriptor_zorn));
}

zorn::Result<LogicState> LogicState::try_from(const zorn::Document& doc) {
    // The lambda fills a LogicState that record_from supplies, and the caller receives either the
    // finished record or the error. No half-read record is handed out.
    return record_from<LogicState>([&](LogicState& r) {
        return read_document(doc, MEMBER(r, id), MEMBER(r, manifest_zorn), MEMBER(r, logic_state),
                             MEMBER(r, sender_state), MEMBER(r, is_deployed),
                             MEMBER(r, has_asset_descriptor), MEMBER(r, asset_descriptor_zorn));
    });
}

void AccountState::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, is_logic, data);
}

zorn::Result<void> AccountState::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, is_logic, data);
}

zorn::Document AccountState::to_document() const {
    return document_of(MEMBER((*this), is_logic), MEMBER((*this), data));
}

zorn::Result<AccountState> AccountState::try_from(const zorn::Document& doc) {
    return record_from<AccountState>(
        [&](AccountState& r) { return read_document(doc, MEMBER(r, is_logic), MEMBER(r, data)); });
}

void AssetEntry::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, addr, object_zorn);
}

zorn::Result<void> AssetEntry::read_zorn(zorn::ZornBuffer& buf) {
    // object_zorn is moved as a plain byte string. Its content is not decoded here, so a damaged
    // object can pass this step and fail later, when the object itself is read.
    return zorn::read_record_into(buf, addr, object_zorn);
}

zorn::Document AssetEntry::to_document() const {
    return document_of(MEMBER((*this), addr), MEMBER((*this), object_zorn));
}

zorn::Result<AssetEntry> AssetEntry::try_from(const zorn::Document& doc) {
    return record_from<AssetEntry>(
        [&](AssetEntry& r) { return read_document(doc, MEMBER(r, addr), MEMBER(r, object_zorn)); });
}

void UserAssets::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, user_addr, entries);
}

zorn::Result<void> UserAssets::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, user_addr, entries);
}

zorn::Document UserAssets::to_document() const {
    return document_of(MEMBER((*this), user_addr), MEMBER((*this), entries));
}

zorn::Result<UserAssets> UserAssets::try_from(const zorn::Document& doc) {
    return record_from<UserAssets>([&](UserAssets& r) {
        return read_document(doc, MEMBER(r, user_addr), MEMBER(r, entries));
    });
}

void EnvironmentSnapshot::write(zorn::ZornWriteBuffer& buf) const {
    // The order differs from a grouping by meaning: events_json stands between the accounts and
    // the default sender, and the policies come last. Moving a member here without moving it in
    // read_zorn would shift the fields after it.
    zorn::write_record(buf, logics, users, accounts, events_json, default_sender, default_fuel,
                       disks, assets, memory, access_policies_json);
}

zorn::Result<void> EnvironmentSnapshot::read_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record_into(buf, logics, users, accounts, events_json, default_sender,
                                  default_fuel, disks, assets, memory, access_policies_json);
}

zorn::Document EnvironmentSnapshot::to_document() const {
    return document_of(MEMBER((*this), logics), MEMBER((*this), users), MEMBER((*this), accounts),
                       MEMBER((*this), events_json), MEMBER((*this), default_sender),
                       MEMBER((*this), default_fuel), MEMBER((*this), disks),
                       MEMBER((*this), assets), MEMBER((*this), memory),
                       MEMBER((*this), access_policies_json));
}

zorn::Result<EnvironmentSnapshot> EnvironmentSnapshot::try_from(const zorn::Document& doc) {
    return record_from<EnvironmentSnapshot>([&](EnvironmentSnapshot& r) {
        // A new member needs an entry here and in the three methods above, besides its
        // declaration. The defaulted comparison in the header picks it up by itself.
        return read_document(doc, MEMBER(r, logics), MEMBER(r, users), MEMBER(r, accounts),
                             MEMBER(r, events_json), MEMBER(r, default_sender),
                             MEMBER(r, default_fuel), MEMBER(r, disks), MEMBER(r, assets),
                             MEMBER(r, memory), MEMBER(r, access_policies_json));
    });
}

} // namespace ulvo::engine
