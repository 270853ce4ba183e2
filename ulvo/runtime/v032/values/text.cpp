#include "ulvo/runtime/v032/values/text.h"

#include "support/hex.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/text.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;

namespace {

bool is_string(const Value& v) {
    return v.has(IsString);
}

} // namespace

int TextCompare(const Value& a, const Value& b) {
    return text::compare_bytes(TextBytes(a), TextBytes(b));
}

ValueResult GetIdx(const Value& v, uint64_t index) {
    auto b = TextBytes(v);
    const bool str = is_string(v);
    if (index >= b.size()) {
        return raise(out_of_bounds(str ? "invalid string index" : "invalid bytes index"));
    }
    if (str) {
        return NewString(text::byte_as_text(b[index]));
    }
    return NewBytes(Buffer{b[index]});
}

Raised SetIdx(const Value& v, uint64_t index, const Value& element) {
    auto b = TextBytes(v);
    const bool str = is_string(v);
    if (index >= b.size()) {
        return out_of_bounds(str ? "invalid string index" : "invalid bytes index");
    }
    if (!element.has(str ? IsString : IsBytes)) {
        return NewException(Builtin::TypeError,
                            str ? "invalid element: not string" : "invalid element: not bytes");
    }
    auto e = TextBytes(element);
    if (e.size() != 1) {
        return NewException(Builtin::ValueError, "invalid element: must have size of 1");
    }
    b[index] = e[0];
    return std::nullopt;
}

ValueResult Slice(const Value& v, uint64_t start, uint64_t end) {
    const Value& m = memory_of(v);
    auto b = bytes_of(m);
    if (end > b.size() || start > end) {
        return raise(out_of_bounds("invalid slice index"));
    }
    if (is_string(m)) {
        return NewString(text::as_text(b.subspan(start, end - start)));
    }
    const auto& r = m.ref<BytesRecord>();
    if (!r.present()) {
        return AbsentBytes();
    }
    auto view = std::make_shared<BytesRecord>();
    view->buf = r.buf;
    view->off = r.off + start;
    view->len = end - start;
    return Value::Ref(Form::MemoryBytes, std::move(view));
}

ValueResult Merge(const Value& a, const Value& b) {
    const bool str = is_string(a);
    if (!b.has(str ? IsString : IsBytes)) {
        return raise(NewException(Builtin::TypeError,
                                  str ? "merge value is not string" : "merge value is not bytes"));
    }
    auto x = TextBytes(a);
    auto y = TextBytes(b);
    if (!call_memory().Take(x.size() + y.size())) {
        return raise(call_memory_exhausted());
    }
    if (str) {
        // Joined in the new string's own record.
        auto r = std::make_shared<TextRecord>(std::string_view{});
        r->text.reserve(x.size() + y.size());
        r->text.append(text::as_text(x)).append(text::as_text(y));
        return Value::Ref(Form::MemoryString, std::move(r));
    }
    Buffer out;
    out.reserve(x.size() + y.size());
    out.insert(out.end(), x.begin(), x.end());
    out.insert(out.end(), y.begin(), y.end());
    return NewBytes(std::move(out));
}

Value Hex(const Value& address) {
    return NewString(velk::support::to_hex(memory_of(address).as_address()));
}

Raised DispersePrimitive(const Value& v, const Value& target) {
    const Value& m = memory_of(v);
    if (target.form() != storage_form(m.form())) {
        return NewException(Builtin::ValueError, "storable is not a storage " +
                                                     std::string(datatypes::primitive_string(
                                                         *datatypes::primitive_of(*Type(m)))));
    }
    target.ref<StorageRecord>().held = OwnText(m);
    return std::nullopt;
}

} // namespace ulvo::runtime::v032::values
