#include "ulvo/execute/typed_decode.h"

#include <map>
#include <vector>

#include "support/hex.h"
#include "support/unicode.h"
#include "ulvo/execute/exception.h"
#include "zorn/codec.h"
#include "zorn/document.h"
#include "zorn/wire.h"

namespace ulvo::execute {

namespace {

std::string bytes_text(const zorn::Bytes& b) {
    if (b.empty()) {
        return "[]";
    }
    if (velk::support::is_valid_utf8(
            std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))) {
        return std::string(b.begin(), b.end());
    }
    return "0x" + velk::support::to_hex(b);
}

std::string document_entries(const zorn::Document& d) {
    std::string out;
    for (const auto& [name, value] : d.entries()) {
        if (!out.empty()) {
            out += ' ';
        }
        out += name + ":" + try_dezornize(value);
    }
    return out;
}

} // namespace

std::string try_dezornize(zorn::ByteView bytes) {
    if (bytes.size() == 1 && bytes[0] == 0x00) {
        return "<Null>";
    }
    // A word of data is its bytes, read directly.
    if (bytes.size() > 1 && bytes[0] == 0x06) {
        return bytes_text(zorn::Bytes(bytes.begin() + 1, bytes.end()));
    }
    if (auto b = zorn::dezornize<zorn::Bytes>(bytes)) {
        return bytes_text(*b);
    }
    if (auto u = zorn::dezornize<std::uint64_t>(bytes)) {
        return std::to_string(*u);
    }
    if (auto i = zorn::dezornize<std::int64_t>(bytes)) {
        return std::to_string(*i);
    }
    if (auto u = zorn::dezornize<zorn::U256>(bytes)) {
        return velk::support::to_hex(u->to_be_bytes());
    }
    if (auto d = zorn::dezornize<zorn::Document>(bytes)) {
        return "map[" + document_entries(*d) + "]";
    }
    if (auto m = zorn::dezornize<std::map<std::string, zorn::Wire>>(bytes)) {
        std::string out;
        for (const auto& [k, v] : *m) {
            out += (out.empty() ? "" : " ") + k + ":" + try_dezornize(v.bytes);
        }
        return "map[" + out + "]";
    }
    if (auto l = zorn::dezornize<std::vector<zorn::Wire>>(bytes)) {
        std::string out;
        for (const zorn::Wire& w : *l) {
            out += (out.empty() ? "" : " ") + try_dezornize(w.bytes);
        }
        return "[" + out + "]";
    }
    if (auto b = zorn::dezornize<bool>(bytes)) {
        return *b ? "true" : "false";
    }
    if (auto e = UtilException::dezornize(bytes)) {
        return e->display();
    }
    return "[--invalid wire-- 0x" + velk::support::to_hex(bytes) + "]";
}

} // namespace ulvo::execute
