#pragma once

// The engines' message formatter: printf-like formats with the placeholders their messages use.
//   %v   natural text: numbers in decimal, texts as they are, booleans true/false, a value with
//        a text form of its own (`append_text`) that text, byte strings as [1 2 3]
//   %d   decimal
//   %s   a text as it is (byte strings as their bytes)
//   %q   a text double-quoted with escapes
//   %x   lowercase hexadecimal (byte strings two digits a byte); %#x adds "0x"
//   %#v  unsigned numbers as %#x, texts quoted, everything else as %v
//   %w   a wrapped error's text, as %v
// A width with an optional 0 flag pads on the left ("%02x"). "%%" is a percent sign. A missing
// argument prints "%!v(MISSING)" as the engines' messages never do.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ulvo::runtime {

class U256;

// Values with a text form of their own declare `void append_text(std::string&, const T&)` where
// argument-dependent lookup finds it.
template <class T>
concept HasTextForm = requires(std::string& out, const T& v) {
    append_text(out, v);
};

class FormatArg {
public:
    enum class Kind : uint8_t { Signed, Unsigned, Bool, Text, Bytes, Big, Custom };

    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) FormatArg(T v) {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Signed;
            i_ = v;
        } else {
            kind_ = Kind::Unsigned;
            u_ = v;
        }
    }
    template <class T>
    requires std::is_enum_v<T> &&(!HasTextForm<T>)FormatArg(T v)
        : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(bool v) : kind_(Kind::Bool), b_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), text_(v) {}
    FormatArg(std::span<const uint8_t> v)
        : kind_(Kind::Bytes), text_(reinterpret_cast<const char*>(v.data()), v.size()) {}
    FormatArg(const U256& v) : kind_(Kind::Big), big_(&v) {}
    template <class T>
    requires HasTextForm<T> FormatArg(const T& v)
        : kind_(Kind::Custom), custom_{&v, [](std::string& out, const void* p) {
                                           append_text(out, *static_cast<const T*>(p));
                                       }} {}

    Kind kind() const { return kind_; }
    int64_t as_signed() const { return i_; }
    uint64_t as_unsigned() const { return u_; }
    bool as_bool() const { return b_; }
    std::string_view as_text() const { return text_; }
    const U256& as_big() const { return *big_; }
    void append_custom(std::string& out) const { custom_.append(out, custom_.value); }

private:
    struct Custom {
        const void* value;
        void (*append)(std::string&, const void*);
    };
    Kind kind_;
    union {
        int64_t i_;
        uint64_t u_;
        bool b_;
        const U256* big_;
        Custom custom_;
    };
    std::string_view text_;
};

void format_to(std::string& out, std::string_view format, std::span<const FormatArg> args);

template <class... A> std::string format(std::string_view fmt, const A&... args) {
    std::string out;
    if constexpr (sizeof...(A) == 0) {
        format_to(out, fmt, {});
    } else {
        const FormatArg list[] = {FormatArg(args)...};
        format_to(out, fmt, list);
    }
    return out;
}

} // namespace ulvo::runtime
