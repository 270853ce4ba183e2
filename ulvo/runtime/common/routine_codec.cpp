/*
 * Reads and writes a routine's instruction list and reads its access levels, each as one element
 * of the caller's pack. The list reader and writer mirror each other, so a change to the order of
 * opcode, then operands must be made in both. Reading stops at the first error and returns it.
 */
#include "ulvo/runtime/common/routine_codec.h"

namespace ulvo::runtime::routine_codec {

tl::expected<Instructions, Error> read_instructions(zorn::Dezornizer& d) {
    auto ins = d.DezornizePacked();
    if (!ins) {
        return fail(ins.error());
    }
    Instructions code;
    while (!ins->Done()) {
        auto one = ins->DezornizePacked();
        if (!one) {
            return fail(one.error());
        }
        auto op = one->DezornizeUint8();
        if (!op) {
            return fail(op.error());
        }
        auto args = one->DezornizeBytes();
        if (!args) {
            return fail(args.error());
        }
        // Absent operand bytes become an empty buffer rather than an error.
        code.push_back(Instruction{*op, args->value_or(zorn::Buffer{})});
    }
    return code;
}

void write_instructions(zorn::Zornizer& z, const Instructions& code) {
    zorn::Zornizer list = zorn::NewZornizer();
    for (const Instruction& i : code) {
        zorn::Zornizer one = zorn::NewZornizer();
        one.ZornizeUint(i.Op);
        one.ZornizeBytes(i.Args);
        list.ZornizePacked(&one);
    }
    z.ZornizePacked(&list);
}

tl::expected<void, Error> read_access(zorn::Dezornizer& pack, DynamicAccess& access, bool older) {
    if (pack.IsNull()) {
        // The null must still be consumed, or the caller's next read would land on it; access
        // keeps the levels it came with.
        auto skip = pack.DezornizeAny();
        if (!skip) {
            return fail(skip.error());
        }
        return {};
    }
    auto levels = pack.DezornizePacked();
    if (!levels) {
        return fail(levels.error());
    }
    // The order matches write_routine's; a failure midway leaves the earlier levels already
    // overwritten.
    for (int64_t* level : {&access.Logic, &access.Origin, &access.Actors, &access.Asset}) {
        if (older) {
            auto b = levels->DezornizeBool();
            if (!b) {
                return fail(b.error());
            }
            *level = *b ? 0 : 1;
        } else {
            auto v = levels->DezornizeInt64();
            if (!v) {
                return fail(v.error());
            }
            *level = *v;
        }
    }
    return {};
}

} // namespace ulvo::runtime::routine_codec
