// The "range" reserved call: a counted loop that appends consecutive U64 numbers.

#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen {

using namespace expr_detail;

// The first argument is the count and the optional second one the start: range(3) gives 0, 1, 2
// and range(3, 5) gives 5, 6, 7. The emitted loop counts the first down to zero while it appends
// and raises the second.
ExprResult range_codegen(const Frame& f, std::span<const velk::ast::NamedValue> args,
                         const velk::ast::Expr& call) {
    if (args.empty() || args.size() > 2) {
        return fail_at(UlvoError::InvalidArgument("range takes max 2 argument"), call.location);
    }
    // The flags set for the range call itself are not meant for its arguments, so these are
    // compiled with default flags.
    const Frame arg_frame = f.with_flags({});
    Context& ctx = f.context();
    EXPR_TRY(RegisterId first, codegen_value(args[0].value, arg_frame, call.location));
    EXPR_TRY(Type count_type, f.type_of(first));
    RegisterId count = f.create_register(count_type);
    // The loop decrements count, so it works on a copy; otherwise a variable passed as the
    // argument would end up as zero.
    EXPR_CHECK(f.emit(&InstructionBuilder::copy, count, first));
    if (!(count_type == Type::U64())) {
        return fail_at(UlvoError::InvalidType(
                           fmt::format("range accepts only U64 arguments, got {}", count_type)),
                       args[0].value.location);
    }
    const Type array_type = Type::Array(std::nullopt, Type::U64());
    RegisterId array = f.create_register(array_type);
    // typedef_make takes the id of a registered type, so the array type has to be added before the
    // array can be made.
    EXPR_TRY(TypedefId d, ctx.add_typedef(array_type, true, f.function.number()));
    RegisterId p = f.create_register(Type::Ptr());
    EXPR_CHECK(f.emit(&InstructionBuilder::typedef_make, array, p, d));
    RegisterId current;
    if (args.size() == 2) {
        EXPR_TRY(RegisterId second, codegen_value(args[1].value, arg_frame, call.location));
        EXPR_TRY(Type start_type, f.type_of(second));
        current = f.create_register(start_type);
        // Copied for the same reason as count: the loop increments this register.
        EXPR_CHECK(f.emit(&InstructionBuilder::copy, current, second));
        if (!(start_type == Type::U64())) {
            return fail_at(
                UlvoError::InvalidType(fmt::format("range accepts only U64 arguments, got {} {}",
                                                   count_type, start_type)),
                args[0].value.location);
        }
    } else {
        current = f.create_register(Type::U64());
        EXPR_CHECK(f.emit(&InstructionBuilder::pmake, current));
    }
    LabelId start = ctx.labels.create_label();
    LabelId end = ctx.labels.create_label();
    EXPR_TRY(BlockId block, ctx.create_block(f.function));
    EXPR_TRY(Block * b, ctx.blocks.block(block));
    b->continue_label = start;
    b->break_label = end;
    RegisterId target = f.create_register(identifier_type());
    RegisterId done = f.create_register(Type::Bool());
    RegisterId zero = f.create_register(Type::U64());
    // The zero to compare with is made ahead of the start label, so it is set once and not in each
    // round.
    EXPR_CHECK(f.emit(&InstructionBuilder::pmake, zero));
    EXPR_CHECK(f.emit(&InstructionBuilder::dest, start));
    // The test comes before the first append, so a count of 0 gives an empty array and the
    // decrement never starts from zero.
    EXPR_CHECK(f.emit(&InstructionBuilder::eq, done, count, zero));
    EXPR_CHECK(f.emit(&InstructionBuilder::jumpi, done, target, end));
    EXPR_CHECK(f.emit(&InstructionBuilder::append, array, current));
    EXPR_CHECK(f.emit(&InstructionBuilder::incr, current));
    EXPR_CHECK(f.emit(&InstructionBuilder::decr, count));
    EXPR_CHECK(f.emit(&InstructionBuilder::jump, target, start));
    // Both the jump back and the end label are emitted before the loop's block is dropped.
    EXPR_CHECK(f.emit(&InstructionBuilder::dest, end));
    EXPR_CHECK(f.context().drop_last_block(f.function));
    // Self-swaps keep the loop registers alive past the loop for register reuse.
    EXPR_CHECK(f.emit(&InstructionBuilder::swap, zero, zero));
    EXPR_CHECK(f.emit(&InstructionBuilder::swap, current, current));
    EXPR_CHECK(f.emit(&InstructionBuilder::swap, count, count));
    return one_register(array);
}

} // namespace ulvo::codegen
