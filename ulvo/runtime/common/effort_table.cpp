#include "ulvo/runtime/common/effort_table.h"

namespace ulvo::runtime {

namespace {
constexpr int64_t kPrimitiveKind = 0, kBytes = 2, kString = 3;
}

EffortTable::EffortTable(std::span<const Base> base, std::span<const Priced> priced) {
    for (const Base& b : base) {
        rows_[b.op].base = b.cost;
    }
    for (const Priced& p : priced) {
        Row& r = rows_[p.op];
        r.priced = true;
        r.primitive = p.primitive;
        r.kind[0] = p.scalar;
        r.kind[1] = p.array;
        r.kind[3] = p.mapping;
    }
}

uint64_t EffortTable::cost(uint8_t op, const SizedOperand* first) const {
    const Row& r = rows_[op];
    if (!r.priced || first == nullptr) {
        return r.base;
    }
    const SizedOperand& s = *first;
    if (s.kind == kPrimitiveKind && s.has_primitive && s.primitive != kBytes &&
        s.primitive != kString) {
        // cargs and ptr have no entry and add nothing.
        return s.primitive >= 0 && s.primitive < 8
                   ? r.base + r.primitive[static_cast<std::size_t>(s.primitive)]
                   : r.base;
    }
    if (s.kind < 0 || s.kind >= 8) {
        return r.base;
    }
    return r.base + r.kind[static_cast<std::size_t>(s.kind)].at(static_cast<uint64_t>(s.size));
}

tl::expected<uint64_t, Error> asset_effort(std::span<const AssetEffortRow> rows, uint8_t code,
                                           uint64_t size) {
    for (const AssetEffortRow& r : rows) {
        if (r.code == code) {
            return r.sized.Intercept != 0 ? r.sized.at(size) : r.fixed;
        }
    }
    return tl::unexpected(Error::format("asset method 0x%02x not found", code));
}

} // namespace ulvo::runtime
