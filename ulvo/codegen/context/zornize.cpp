#include "ulvo/codegen/context/zornize.h"

#include <map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/fatal.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "zorn/scalar.h"
#include "zorn/write_buffer.h"

namespace ulvo::codegen {

namespace {

using zorn::Bytes;
using zorn::WireType;

void append_magnitude(Bytes& out, std::span<const std::uint8_t> be) {
    std::size_t i = 0;
    while (i < be.size() && be[i] == 0) {
        ++i;
    }
    out.reserve(out.size() + be.size() - i);
    out.insert(out.end(), be.begin() + static_cast<std::ptrdiff_t>(i), be.end());
}

Bytes uint_encoding(std::uint64_t value, WireType wire = WireType::PosInt) {
    Bytes out{zorn::nibble(wire)};
    std::uint8_t be[8];
    for (int i = 0; i < 8; ++i) {
        be[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    }
    append_magnitude(out, be);
    return out;
}

Bytes word_of(std::span<const std::uint8_t> bytes) {
    Bytes out{zorn::nibble(WireType::Word)};
    out.reserve(1 + bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes text_of(std::string_view text) {
    return word_of({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string superglobal_text(const Superglobal& sg) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Superglobal::Sender>) {
                return "Sender";
            } else if constexpr (std::is_same_v<T, Superglobal::Actor>) {
                return "Actor[" + velk::ast::to_text(v.expr->node) + "]";
            } else {
                return v.name;
            }
        },
        sg.value);
}

zorn::Result<Bytes> constant_encoding(const Constant& constant, bool superglobal_as_text) {
    return std::visit(
        [&](const auto& v) -> zorn::Result<Bytes> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Constant::Bool>) {
                return Bytes{zorn::nibble(v.value ? WireType::True : WireType::False)};
            } else if constexpr (std::is_same_v<T, Constant::Str>) {
                return text_of(v.value);
            } else if constexpr (std::is_same_v<T, Constant::Bytes>) {
                return word_of(v.value);
            } else if constexpr (std::is_same_v<T, Constant::Identifier>) {
                return word_of(v.value);
            } else if constexpr (std::is_same_v<T, Constant::U64>) {
                return uint_encoding(v.value);
            } else if constexpr (std::is_same_v<T, Constant::I64>) {
                auto magnitude = v.value < 0 ? ~static_cast<std::uint64_t>(v.value) + 1
                                             : static_cast<std::uint64_t>(v.value);
                return uint_encoding(magnitude, v.value < 0 ? WireType::NegInt : WireType::PosInt);
            } else if constexpr (std::is_same_v<T, Constant::U256>) {
                Bytes out{zorn::nibble(WireType::PosInt)};
                append_magnitude(out, v.value.to_be_bytes());
                return out;
            } else if constexpr (std::is_same_v<T, Constant::Complex>) {
                return zornize_expr(*v.expr);
            } else {
                if (superglobal_as_text) {
                    return text_of(superglobal_text(v.value));
                }
                return zorn::fail(zorn::ZornError::text_error(
                    fmt::format("superglobal {} can't be zornized", v.value.to_string())));
            }
        },
        constant.value);
}

zorn::Result<Bytes> literal(const velk::ast::Constant& constant) {
    if (const auto* number = constant.get<velk::ast::Constant::Number>()) {
        const auto& text = number->value;
        if ((text.size() == 66 && text.starts_with("0x")) || text.size() == 64) {
            auto converted = Constant::try_from(constant);
            if (!converted) {
                return zorn::fail(zorn::ZornError::text_error(converted.error().message()));
            }
            if (const auto* big = converted->get<Constant::U256>()) {
                return word_of(big->value.to_be_bytes());
            }
        }
    }
    auto converted = Constant::try_from(constant);
    if (!converted) {
        return zorn::fail(zorn::ZornError::text_error(converted.error().message()));
    }
    return constant_encoding(*converted, false);
}

// Appends one element encoding to the open compound: its tag, then its data.
zorn::Result<void> append_element(zorn::ZornWriteBuffer& buf, const Bytes& element) {
    auto wire = element.empty() ? std::nullopt : zorn::wiretype_from_nibble(element[0]);
    if (!wire) {
        return zorn::fail(zorn::ZornError::wiretype_error());
    }
    buf.write_tag(*wire);
    buf.write_body(zorn::ByteView(element.data() + 1, element.size() - 1));
    return {};
}

zorn::Result<Bytes> refuse(std::string_view text) {
    return zorn::fail(zorn::ZornError::text_error(std::string(text)));
}

// A Pack of the parts' encodings, in order.
zorn::Result<Bytes> pack_of(const std::vector<const velk::ast::Expr*>& parts) {
    zorn::ZornWriteBuffer buf;
    buf.write_pack();
    buf.write_load();
    for (const auto* part : parts) {
        auto bytes = zornize_expr(part->node);
        if (!bytes) {
            return bytes;
        }
        if (auto ok = append_element(buf, *bytes); !ok) {
            return zorn::fail(ok.error());
        }
    }
    buf.repack();
    return std::move(buf).output();
}

} // namespace

zorn::Result<Bytes> zornize_expr(const velk::ast::ExprKind& expr) {
    using E = velk::ast::ExprKind;
    auto log = velk::log::logger("ulvo_util::zornize");
    if (log->should_log(spdlog::level::debug)) {
        log->debug("{}", velk::ast::debug(expr));
    }
    return velk::ast::visit(
        [&](const auto& v) -> zorn::Result<Bytes> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, E::Constant>) {
                return literal(v.value);
            } else if constexpr (std::is_same_v<T, E::UnaryOp>) {
                if (v.op == velk::ast::Unaryop::UAdd) {
                    return zornize_expr(v.operand->node);
                }
                if (v.op != velk::ast::Unaryop::USub) {
                    return refuse("unary operator can't be zornized");
                }
                auto inner = zornize_expr(v.operand->node);
                if (inner && !inner->empty()) {
                    (*inner)[0] = zorn::nibble(WireType::NegInt);
                }
                return inner;
            } else if constexpr (std::is_same_v<T, E::Array>) {
                std::vector<const velk::ast::Expr*> parts;
                for (const auto& element : v.elts) {
                    parts.push_back(&element);
                }
                return pack_of(parts);
            } else if constexpr (std::is_same_v<T, E::Map>) {
                std::vector<const velk::ast::Expr*> parts;
                for (const auto& [key, value] : v.elts) {
                    parts.push_back(&key);
                    parts.push_back(&value);
                }
                return pack_of(parts);
            } else if constexpr (std::is_same_v<T, E::Struct>) {
                std::map<std::string, Bytes> fields;
                for (const auto& field : v.fields) {
                    auto bytes = zornize_expr(field.value.node);
                    if (!bytes) {
                        return bytes;
                    }
                    fields.insert_or_assign(field.name, std::move(*bytes));
                }
                auto buf = zorn::ZornWriteBuffer::with_capacity(256);
                buf.write_doc();
                buf.write_load();
                for (const auto& [name, bytes] : fields) {
                    buf.write_tag(WireType::Word);
                    buf.write_body(zorn::as_bytes(name));
                    buf.write_tag(WireType::Raw);
                    buf.write_body(bytes);
                }
                buf.repack();
                return std::move(buf).output();
            } else if constexpr (std::is_same_v<T, E::BoolOp>) {
                return refuse("boolean operation can't be zornized");
            } else if constexpr (std::is_same_v<T, E::BinOp>) {
                return refuse("binary operation can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Compare>) {
                return refuse("comparison can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Call>) {
                return refuse("calls can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Attribute>) {
                return refuse("class fields can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Subscript>) {
                return refuse("map or array elements can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Name>) {
                return refuse("names/identifiers can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Slice>) {
                return refuse("slice can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Make>) {
                return refuse("make command can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Build>) {
                return refuse("build command can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Dezornize>) {
                return refuse("dezornize command can't be zornized");
            } else if constexpr (std::is_same_v<T, E::SelfObj>) {
                return refuse("self can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Haskey>) {
                return refuse("haskey (?) can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Fstr>) {
                return refuse("f-string can't be zornized");
            } else if constexpr (std::is_same_v<T, E::If>) {
                return refuse("ternary expression can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Builtins>) {
                return refuse("Builtins can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Environment>) {
                return refuse("Environment can't be zornized");
            } else if constexpr (std::is_same_v<T, E::Invocation>) {
                return refuse("Invocation can't be zornized");
            } else {
                static_assert(std::is_same_v<T, E::AssetCall>);
                return refuse("Asset calls can't be zornized");
            }
        },
        expr);
}

std::string zornize_constant(const Constant& constant) {
    auto bytes = constant_encoding(constant, true);
    if (!bytes) {
        velk::support::fatal(fmt::format("constant {} can't be zornized: {}", constant.to_string(),
                                         bytes.error().to_string()));
    }
    return "0x" + velk::support::to_hex(*bytes);
}

} // namespace ulvo::codegen
