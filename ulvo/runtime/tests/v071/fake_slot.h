/*
 * Keeps the stored bytes in a public map, so a test can seed or compare them directly. Reads pass
 * one gate before they reach the map, and writes and deletes pass another, so a slot can refuse
 * one and still allow the other. A successful write also opens the read gate of an area that was
 * not held.
 */
#pragma once

// A 0.7.1 storage slot over a plain map that counts reads, writes and deletes, with refusals
// a test can switch on.

#include <map>
#include <string>

#include "ulvo/runtime/v071/storage/slot.h"

namespace v071_test {

namespace rt = ulvo::runtime::v071;
using ulvo::runtime::U256;
using ulvo::runtime::zorn::Buffer;

class FakeSlot final : public rt::Slot {
public:
    explicit FakeSlot(bool mutable_slot = true, uint8_t id = 1) : mutable_(mutable_slot) {
        // The id fills the last of the 32 bytes and tells slots apart by Identifier(); id() is 0
        // whatever is passed.
        id_[31] = id;
    }

    tl::expected<bool, rt::Exception> has(const U256& key) override {
        // Counted before the gate, so refused reads and missing keys count too; writes and deletes
        // count only once done.
        ++reads;
        if (auto e = read_refusal()) {
            return tl::unexpected(e);
        }
        return data.count(key) > 0;
    }
    tl::expected<Buffer, rt::Exception> get(const U256& key) override {
        ++reads;
        if (auto e = read_refusal()) {
            return tl::unexpected(e);
        }
        auto it = data.find(key);
        if (it == data.end()) {
            // A missing key is an error here, while has() answers false for it without one.
            return tl::unexpected(rt::ExceptStorageKeyNotFound);
        }
        return it->second;
    }
    rt::Exception set(const U256& key, std::span<const uint8_t> value) override {
        if (!mutable_ || fail_write) {
            return refusal("slot is read-only");
        }
        data[key] = Buffer(value.begin(), value.end());
        area_held = true;
        ++writes;
        return {};
    }
    rt::Exception del(const U256& key) override {
        if (!mutable_ || fail_write) {
            return refusal("slot is read-only");
        }
        // Deleting an absent key succeeds and is counted.
        data.erase(key);
        ++deletes;
        return {};
    }
    bool IsMutable() const override { return mutable_; }
    const std::array<uint8_t, 32>& Identifier() const override { return id_; }
    uint8_t id() const override { return 0; }
    int64_t scope() const override { return 0; }

    static rt::Exception refusal(std::string text) {
        return rt::NewException(rt::Builtin::StorageError, std::move(text));
    }
    rt::Exception read_refusal() const {
        // Checked first, so this refusal hides a missing area when both apply.
        if (fail_read) {
            return refusal("storage meter exhausted");
        }
        // A disk without the logic's area yet, as for a fresh actor, until the first write.
        if (!area_held) {
            return refusal("external scope not found");
        }
        return nullptr;
    }

    std::map<U256, Buffer> data;
    int reads = 0;
    int writes = 0;
    int deletes = 0;
    bool fail_read = false;
    bool area_held = true;
    bool fail_write = false;

private:
    bool mutable_;
    std::array<uint8_t, 32> id_{};
};

} // namespace v071_test
