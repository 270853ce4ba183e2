/*
 * Turns syntax trees into JSON text and into the byte stream a digest reads. The JSON side walks a
 * file through the templates of forms.h, which call back into the json_name overloads for
 * enumeration values. The byte side runs that header's debug-form templates on a block writer,
 * whose room and wrote members select their direct-writing branches. Full blocks go to the
 * caller's sink, and to_bytes is that stream collected into one vector.
 */
#include "parser/ast/forms.h"
#include "parser/ast/file_bytes.h"

#include <array>
#include <cstring>

namespace velk::ast {

std::string_view json_name(VelkQualifier v) {
    return enum_name(v);
}
std::string_view json_name(Boolop v) {
    return enum_name(v);
}
std::string_view json_name(Operator v) {
    return enum_name(v);
}
std::string_view json_name(Unaryop v) {
    return enum_name(v);
}
std::string_view json_name(Cmpop v) {
    return enum_name(v);
}
std::string_view json_name(EndpointQualifier v) {
    return enum_name(v);
}

// Only the JSON form is lower case: the debug form spells the same value through enum_name, so a
// change here leaves the fingerprint bytes alone.
std::string_view json_name(StateQualifier v) {
    switch (v) {
    case StateQualifier::Persistent:
        return "persistent";
    case StateQualifier::Ephemeral:
        return "ephemeral";
    case StateQualifier::Logic:
        return "logic";
    case StateQualifier::Actor:
        return "actor";
    }
    return "";
}

std::string_view json_name(EndpointStateQualifier v) {
    switch (v) {
    case EndpointStateQualifier::Dynamic:
        return "dynamic";
    case EndpointStateQualifier::Static:
        return "static";
    case EndpointStateQualifier::Pure:
        return "pure";
    case EndpointStateQualifier::Persistent:
        return "persistent";
    case EndpointStateQualifier::Ephemeral:
        return "ephemeral";
    case EndpointStateQualifier::Readonly:
        return "readonly";
    case EndpointStateQualifier::Asset:
        return "asset";
    }
    return "";
}

std::string_view json_name(MutateObserve v) {
    return v == MutateObserve::Mutate ? "mutate" : "observe";
}

// Being no template, this overload wins over the generic write_json for a VelkFile, so the keys
// and their order are set by hand here. An absent qualifier is written as null, not left out.
void write_json(support::JsonWriter& w, const VelkFile& file) {
    w.begin_object();
    w.key("module");
    w.string(file.module);
    w.key("body");
    detail::json_into(w, file.body);
    w.key("file_name");
    w.string(file.file_name);
    w.key("qualifier");
    detail::json_into(w, file.qualifier);
    w.end_object();
}

std::string to_json(const VelkFile& file, std::string_view indent) {
    std::string out;
    out.reserve(128);
    support::JsonWriter w(out, indent);
    write_json(w, file);
    return out;
}

namespace {

// Text gathered in a block and handed to the sink a block at a time: the byte form of a file is
// never held whole, and the sink sees few, large pieces.
class BlockWriter {
public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;

    // Keeps a reference only, so the sink has to outlive the writer.
    explicit BlockWriter(const Sink& sink) : sink_(sink) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    [[gnu::always_inline]] BlockWriter& operator+=(std::string_view text) {
        if (text.size() <= capacity - used_) [[likely]] {
            std::memcpy(block_.data() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            spill(text);
        }
        return *this;
    }
    [[gnu::always_inline]] BlockWriter& operator+=(const char* text) {
        return *this += std::string_view(text);
    }
    [[gnu::always_inline]] BlockWriter& operator+=(char c) {
        if (used_ == capacity) [[unlikely]] {
            flush();
        }
        block_[used_++] = static_cast<std::uint8_t>(c);
        return *this;
    }
    // At least n (at most the block's capacity) bytes to write into, then `wrote`.
    [[gnu::always_inline]] char* room(std::size_t n) {
        if (n > capacity - used_) [[unlikely]] {
            flush();
        }
        return reinterpret_cast<char*>(block_.data() + used_);
    }
    // Unchecked: n must not exceed what the last room call asked for, or used_ could pass capacity
    // and the subtractions above would wrap.
    [[gnu::always_inline]] void wrote(std::size_t n) { used_ += n; }
    void bytes(std::span<const std::uint8_t> piece) {
        *this += std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    // The string the quoted texts are escaped into before they are written.
    std::string& scratch() { return scratch_; }

    void flush() {
        if (used_ > 0) {
            sink_(std::span<const std::uint8_t>(block_.data(), used_));
            used_ = 0;
        }
    }

private:
    static constexpr std::size_t capacity = 16 * 1024;

    [[gnu::noinline]] void spill(std::string_view text) {
        // Gathered text goes first, to keep the order. With 16380 bytes used, a 10-byte text finds
        // only 4 free, so the block is sent and the text starts the next one; a 20000-byte text is
        // then passed on uncopied.
        flush();
        if (text.size() >= capacity) {
            sink_(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            return;
        }
        std::memcpy(block_.data(), text.data(), text.size());
        used_ = text.size();
    }

    const Sink& sink_;
    std::size_t used_ = 0;
    std::string scratch_;
    std::array<std::uint8_t, capacity> block_;
};

} // namespace

// Statement positions go in as raw bytes and the node in its debug form, while module and file
// name are bare text without quotes. Changing this order changes the fingerprint's input.
void write_bytes(const VelkFile& file,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) {
    BlockWriter out(sink);
    out += file.module;
    for (const auto& stmt : file.body) {
        out.bytes(stmt.location.to_bytes());
        out.bytes(stmt.end_location.to_bytes());
        detail::debug_into(out, stmt.node);
    }
    out += file.file_name;
    // One closing byte: 0 without a qualifier, otherwise the enumerator's numeric value, so
    // renumbering VelkQualifier alters the output.
    out += static_cast<char>(file.qualifier ? static_cast<std::uint8_t>(*file.qualifier) : 0);
    // The writer does not flush on destruction; without this call the last partial block would be
    // lost.
    out.flush();
}

std::vector<std::uint8_t> VelkFile::to_bytes() const {
    std::vector<std::uint8_t> out;
    write_bytes(*this, [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

} // namespace velk::ast
