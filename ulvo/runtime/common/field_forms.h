#pragma once

// The field check of a call's inputs or outputs, for the common case, without a type lookup:
// a field of a primitive type is matched by a value of that primitive's memory form, whose
// type is that primitive. A routine's tables are read once, when it is bound; a register set
// that holds exactly one value of the field's memory form in each slot passes the check with
// nothing to fill. Any other set (a missing or null slot, a storage form, a composite, a
// register past the fields) is left to the full check, which says what it says.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ulvo/runtime/common/datatype_codes.h"

namespace ulvo::runtime {

// `Word` is the generation's memory form of the 32-byte primitive (identifier or address).
template <class Form, Form Word> class FieldForms {
public:
    // The memory form of a primitive that a field value can have; none for null, pointers and
    // call arguments, which no field holds.
    static constexpr std::optional<Form> memory_form(descriptors::Primitive p) {
        using P = descriptors::Primitive;
        switch (p) {
        case P::Bool:
            return Form::MemoryBool;
        case P::Bytes:
            return Form::MemoryBytes;
        case P::String:
            return Form::MemoryString;
        case P::Identifier:
            return Word;
        case P::U64:
            return Form::MemoryU64;
        case P::I64:
            return Form::MemoryI64;
        case P::U256:
            return Form::MemoryU256;
        default:
            return std::nullopt;
        }
    }

    // No quick check: every set goes to the full one.
    FieldForms() = default;
    // `primitive_of(type)` is the generation's: the primitive of a primitive type, else none.
    // A table with a field of another type, or no table, has no quick check.
    template <class Fields, class PrimitiveOf>
    FieldForms(const Fields* fields, PrimitiveOf primitive_of) {
        if (fields == nullptr) {
            return;
        }
        forms_.reserve(fields->size());
        for (const auto& f : fields->fields()) {
            const auto p = primitive_of(*f->Type);
            const std::optional<Form> form = p ? memory_form(*p) : std::nullopt;
            if (!form) {
                forms_.clear();
                return;
            }
            forms_.push_back(*form);
        }
        quick_ = true;
    }

    // True when the set passes the full check as it is: one value of each field's form, and
    // no register past the fields. False says nothing.
    template <class Set> bool pass(const Set& set) const {
        if (!quick_ || set.Size() != forms_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < forms_.size(); ++i) {
            const auto* v = set.Find(static_cast<uint8_t>(i));
            if (v == nullptr || v->form() != forms_[i]) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<Form> forms_;
    bool quick_ = false;
};

} // namespace ulvo::runtime
