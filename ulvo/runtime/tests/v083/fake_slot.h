/*
 * Keeps storage in an in-memory map, so storage registers can run without a disk and a test can
 * look at the result. Each operation checks its refusal flag before it touches the map, so a
 * refused set or del changes neither the data nor the key logs. The counter and the logs fill in
 * call order and are not reset here.
 */
#pragma once

// A storage slot over a plain map, with refusals that a test can switch on.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/runtime/v083/storage.h"

namespace v083_test {

namespace rt = ulvo::runtime::v083;

class FakeSlot final : public rt::Slot {
public:
    struct Entry {
        ulvo::runtime::zorn::Buffer bytes;
        int64_t dtype = 0;
    };

    explicit FakeSlot(bool mutable_slot = true, uint8_t id = 1) : mutable_(mutable_slot) {
        id_[31] = id;
    }

    tl::expected<bool, rt::Exception> has(const ulvo::runtime::U256& key) override {
        // Counted before the refusal check, so a refused read counts too.
        ++reads;
        if (fail_has) {
            return tl::unexpected(refusal("has refused"));
        }
        return data.count(key) > 0;
    }
    tl::expected<std::span<const uint8_t>, rt::Exception> get(const ulvo::runtime::U256& key,
                                                              int64_t) override {
        ++reads;
        if (fail_get) {
            return tl::unexpected(refusal(get_error));
        }
        auto it = data.find(key);
        if (it == data.end()) {
            // An absent key is an error here, of another kind than a switched-on refusal, while
            // has answers false.
            return tl::unexpected(rt::StorageIssue("storage key not found"));
        }
        // The span points into the map's entry: adding other keys leaves it valid, overwriting or
        // deleting this key does not.
        return it->second.bytes;
    }
    rt::Exception set(const ulvo::runtime::U256& key, std::span<const uint8_t> value,
                      int64_t dtype) override {
        if (!mutable_ || fail_set) {
            return refusal("slot is read-only");
        }
        data[key] = Entry{ulvo::runtime::zorn::Buffer(value.begin(), value.end()), dtype};
        writes.push_back(key);
        return {};
    }
    rt::Exception del(const ulvo::runtime::U256& key, int64_t) override {
        if (!mutable_ || fail_del) {
            return refusal("slot is read-only");
        }
        // Deleting an absent key succeeds and is still logged.
        data.erase(key);
        deletes.push_back(key);
        return {};
    }
    bool IsMutable() const override { return mutable_; }
    const rt::Bytes32& Identifier() const override { return id_; }
    int64_t scope() const override { return 0; }

    static rt::Exception refusal(std::string text) {
        return rt::NewException(rt::Builtin::StorageError, std::move(text));
    }

    std::map<ulvo::runtime::U256, Entry> data;
    std::vector<ulvo::runtime::U256> writes;
    std::vector<ulvo::runtime::U256> deletes;
    int reads = 0;
    bool fail_has = false;
    bool fail_get = false;
    std::string get_error = "get refused";
    bool fail_set = false;
    bool fail_del = false;

private:
    bool mutable_;
    rt::Bytes32 id_{};
};

} // namespace v083_test
