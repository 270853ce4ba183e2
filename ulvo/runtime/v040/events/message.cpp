/*
 * Builds log messages and implements the inbox that collects published ones. Publish appends,
 * Messages copies the list out, and the codec methods write or replace it, each holding mu_ while
 * it touches the list.
 */
#include "ulvo/runtime/v040/events/message.h"

namespace ulvo::runtime::v040::events {

const EventTypePtr& Log() {
    return log_event<datatypes::Rules>();
}

Message NewLogMessage(std::string_view text) {
    Message m{Log(), {}};
    m.body.Values = log_document(text);
    return m;
}

void Inbox::Publish(const Message& m) {
    std::lock_guard g(mu_);
    messages_.push_back(m);
}

std::vector<Message> Inbox::Messages() const {
    std::lock_guard g(mu_);
    // The copy is finished before the guard is released, so later publishing cannot change what
    // the caller holds.
    return messages_;
}

tl::expected<zorn::Zornizer, zorn::Error> Inbox::Zornize() const {
    std::lock_guard g(mu_);
    zorn::Zornizer inner = zorn::NewZornizer();
    for (const Message& m : messages_) {
        auto z = m.Zornize();
        if (!z) {
            return tl::unexpected(std::move(z.error()));
        }
        inner.ZornizePacked(&*z);
    }
    zorn::Zornizer out = zorn::NewZornizer();
    out.ZornizeBytes(identifier_);
    out.ZornizePacked(&inner);
    return out;
}

tl::expected<void, zorn::Error> Inbox::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return tl::unexpected(zorn::PlainError("cannot decode null object into events.Inbox"));
    }
    auto outer = d.DezornizePacked();
    if (!outer) {
        return tl::unexpected(std::move(outer.error()));
    }
    auto id = outer->DezornizeBytes32();
    if (!id) {
        return tl::unexpected(std::move(id.error()));
    }
    std::lock_guard g(mu_);
    identifier_ = *id;
    // Cleared before the list is read: a bad identifier leaves the inbox as it was, but a bad list
    // leaves it empty under the new identifier.
    messages_.clear();
    auto list = outer->DezornizePacked();
    if (!list) {
        return tl::unexpected(std::move(list.error()));
    }
    std::vector<Message> read;
    while (!list->Done()) {
        // The written form has no descriptor, so datatype is null in a decoded message and must be
        // set before Name() is called.
        Message m;
        if (auto r = m.Dezornize(*list); !r) {
            return tl::unexpected(std::move(r.error()));
        }
        read.push_back(std::move(m));
    }
    messages_ = std::move(read);
    return {};
}

} // namespace ulvo::runtime::v040::events
