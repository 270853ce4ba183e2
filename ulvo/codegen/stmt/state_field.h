#pragma once

// The borrow check of state fields: which fields the open blocks of a function hold.

#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/context/context.h"

namespace ulvo::codegen::stmt {

// Equal logic names, participants and fields, wherever each part was written: an actor's
// address expression counts by its form, not by its place in the source.
bool same_state_field(const velk::ast::StateField& a, const velk::ast::StateField& b);

// StateLoaded "state slot already borrowed: {}" when the block or one it is nested in holds
// an equal state field.
tl::expected<void, UlvoError> ensure_not_loaded(const Context& context, BlockId block,
                                                const velk::ast::StateField& field);

// The state field as the source prints it: participant, logic name and field joined by ".".
std::string state_field_text(const velk::ast::StateField& field);

} // namespace ulvo::codegen::stmt
