#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ulvo::codegen {

/// The operand bytes of an encoded instruction, read like a vector of bytes. Up to
/// `kInline` bytes, which every operand form the compiler writes fits, are held in place;
/// longer runs (from decoded input) go to the heap.
class OperandBytes {
public:
    static constexpr std::size_t kInline = 20;

    OperandBytes() = default;
    OperandBytes(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.size()); }
    OperandBytes(std::span<const std::uint8_t> bytes) { assign(bytes.data(), bytes.size()); }
    // Implicit, as a vector of bytes converts to it.
    OperandBytes(const std::vector<std::uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }
    OperandBytes(const OperandBytes& o) { assign(o.data(), o.size()); }
    OperandBytes(OperandBytes&& o) noexcept : heap_(std::move(o.heap_)), size_(o.size_) {
        std::memcpy(inline_, o.inline_, sizeof inline_);
        o.size_ = 0;
    }
    OperandBytes& operator=(const OperandBytes& o) {
        if (this != &o) {
            assign(o.data(), o.size());
        }
        return *this;
    }
    OperandBytes& operator=(OperandBytes&& o) noexcept {
        if (this != &o) {
            heap_ = std::move(o.heap_);
            size_ = o.size_;
            std::memcpy(inline_, o.inline_, sizeof inline_);
            o.size_ = 0;
        }
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::uint8_t* data() const { return heap_ ? heap_.get() : inline_; }
    std::uint8_t* data() { return heap_ ? heap_.get() : inline_; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size_; }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size_; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    void push_back(std::uint8_t b) {
        if (!heap_ && size_ < kInline) {
            inline_[size_++] = b;
            return;
        }
        std::vector<std::uint8_t> bytes(begin(), end());
        bytes.push_back(b);
        assign(bytes.data(), bytes.size());
    }
    /// New bytes are zero.
    void resize(std::size_t n) {
        std::vector<std::uint8_t> bytes(begin(), end());
        bytes.resize(n);
        assign(bytes.data(), bytes.size());
    }

    operator std::span<const std::uint8_t>() const { return {data(), size_}; }
    operator std::vector<std::uint8_t>() const { return {begin(), end()}; }

    friend bool operator==(const OperandBytes& a, const OperandBytes& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    void assign(const std::uint8_t* bytes, std::size_t n) {
        if (n <= kInline) {
            // Copied before the heap copy goes, which `bytes` may point into.
            std::uint8_t kept[kInline];
            std::copy_n(bytes, n, kept);
            heap_.reset();
            std::copy_n(kept, n, inline_);
        } else {
            auto heap = std::make_unique<std::uint8_t[]>(n);
            std::copy_n(bytes, n, heap.get());
            heap_ = std::move(heap);
        }
        size_ = static_cast<std::uint32_t>(n);
    }

    std::unique_ptr<std::uint8_t[]> heap_;
    std::uint32_t size_ = 0;
    std::uint8_t inline_[kInline] = {};
};

/// One encoded instruction: the generation's opcode byte and the operand bytes.
struct Instruction {
    std::uint8_t op = 0;
    OperandBytes args;

    /// `op` is the first byte, `args` the rest; an empty sequence is an internal fault.
    static Instruction from_bytes(std::span<const std::uint8_t> bytes);

    /// Instruction { op: 2, args: [1] }
    std::string debug() const;

    friend bool operator==(const Instruction&, const Instruction&) = default;
};

} // namespace ulvo::codegen
