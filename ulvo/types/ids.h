#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ulvo {

/// A number that names one kind of compiled entity. Each kind is its own type so that,
/// say, a class id can never be passed where a register id is expected.
template <class Tag, class T> struct StrongId {
    using value_type = T;

    T value{};

    constexpr StrongId() = default;
    constexpr explicit StrongId(T v) : value(v) {}

    constexpr T number() const { return value; }

    friend constexpr bool operator==(StrongId, StrongId) = default;
    friend constexpr auto operator<=>(StrongId, StrongId) = default;

    /// Diagnostics form, e.g. RegisterId(4).
    std::string debug() const {
        std::string out(Tag::name);
        out += '(';
        out += std::to_string(static_cast<std::uint64_t>(value));
        out += ')';
        return out;
    }

    /// User-facing form: the bare number, except for kinds whose number alone would be
    /// ambiguous in messages, which show their debug form.
    std::string to_string() const {
        if constexpr (Tag::wrapped_display)
            return debug();
        else
            return std::to_string(static_cast<std::uint64_t>(value));
    }
};

namespace detail {
#define ULVO_ID_TAG(Name, Wrapped)                                                                 \
    struct Name##Tag {                                                                             \
        static constexpr std::string_view name = #Name;                                            \
        static constexpr bool wrapped_display = Wrapped;                                           \
    };
ULVO_ID_TAG(RegisterId, false)
ULVO_ID_TAG(Slot, false)
ULVO_ID_TAG(ClassId, false)
ULVO_ID_TAG(EventId, false)
ULVO_ID_TAG(VariableId, false)
ULVO_ID_TAG(LabelId, false)
ULVO_ID_TAG(TypedefId, true)
ULVO_ID_TAG(InterfaceId, false)
ULVO_ID_TAG(MethodId, false)
ULVO_ID_TAG(FunctionId, false)
ULVO_ID_TAG(BlockId, true)
#undef ULVO_ID_TAG
} // namespace detail

using RegisterId = StrongId<detail::RegisterIdTag, std::uint64_t>;
using Slot = StrongId<detail::SlotTag, std::uint8_t>;
using ClassId = StrongId<detail::ClassIdTag, std::uint64_t>;
using EventId = StrongId<detail::EventIdTag, std::uint64_t>;
using VariableId = StrongId<detail::VariableIdTag, std::uint64_t>;
using LabelId = StrongId<detail::LabelIdTag, std::uint64_t>;
using TypedefId = StrongId<detail::TypedefIdTag, std::uint64_t>;
using InterfaceId = StrongId<detail::InterfaceIdTag, std::uint64_t>;
using MethodId = StrongId<detail::MethodIdTag, std::uint8_t>;
using FunctionId = StrongId<detail::FunctionIdTag, std::uint64_t>;
using BlockId = StrongId<detail::BlockIdTag, std::uint64_t>;

} // namespace ulvo

template <class Tag, class T> struct std::hash<ulvo::StrongId<Tag, T>> {
    std::size_t operator()(ulvo::StrongId<Tag, T> id) const noexcept {
        return std::hash<T>{}(id.value);
    }
};

template <class Tag, class T>
struct fmt::formatter<ulvo::StrongId<Tag, T>> : fmt::formatter<std::string_view> {
    template <typename Ctx> auto format(ulvo::StrongId<Tag, T> id, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(id.to_string(), ctx);
    }
};
