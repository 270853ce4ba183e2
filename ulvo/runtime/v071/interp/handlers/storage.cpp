// Storage and asset: state loads, the storage-value instructions and ASSET.

#include "ulvo/runtime/v071/interp/handlers/support.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;

// --- storage and asset -------------------------------------------------------------------

Untraced field_out_of_bounds(std::string_view what) {
    return new_exceptionf(kind::AccessError, "%v: out of bounds", what);
}

// Write access through another logic's state is lowered to read.
int64_t foreign_level(const Callscope& s) {
    // Level 0 becomes 1, while 1 and 2 pass unchanged. A scope without an access record counts as
    // 2, which ReadStorableField refuses.
    const int64_t l = s.access != nullptr ? s.access->Actors : 2;
    return l == 0 ? 1 : l;
}

// The common end of the four loads: an error arrives already traced and leaves a[0] untouched.
Continuation load_into(Callscope& s, Args a, uint8_t code, tl::expected<RegisterPtr, Traced> v) {
    if (!v) {
        return raise(s, 0, std::move(v.error()));
    }
    s.set(a[0], std::move(*v));
    // Priced after the set, so an opcode whose cost counts a[0] is measured on the loaded value.
    return ok(s, code, a);
}

Continuation opLLOAD(Callscope& s, Args a) {
    const StateDef* def = s.machine.lookupLogicStateDef();
    if (def == nullptr || !def->fields) {
        return raise(s, 0, ExceptLogicStateNotDefined);
    }
    const auto* f = def->fields->at(a[1]);
    if (f == nullptr) {
        return raise(s, 0, s.machine.trace(field_out_of_bounds("logic state field")));
    }
    // Logic state belongs to the logic itself, so its identifier serves as both owner and root.
    const Bytes32& l = s.machine.LogicActor()->Identifier();
    const int64_t level = s.access != nullptr ? s.access->Logic : 2;
    return load_into(s, a, op::LLOAD, s.machine.ReadStorableField(a[1], f->Type, level, l, l));
}

Continuation opALOAD(Callscope& s, Args a) {
    const StateDef* def = s.machine.lookupActorStateDef();
    if (def == nullptr || !def->fields) {
        return raise(s, 0, ExceptActorStateNotDefined);
    }
    const auto* f = def->fields->at(a[2]);
    if (f == nullptr) {
        return raise(s, 0, s.machine.trace(field_out_of_bounds("actor state field")));
    }
    // Reading the owner can run the value's own identifier method, so the field is checked first
    // and a bad slot fails without that call.
    auto owner = read_id(s, a[1]);
    if (!owner) {
        return raise(s, 0, std::move(owner.error()));
    }
    const int64_t level = s.access != nullptr ? s.access->Origin : 2;
    // The owner is the actor whose state is read; the root is the running logic.
    return load_into(s, a, op::ALOAD,
                     s.machine.ReadStorableField(a[2], f->Type, level, *owner,
                                                 s.machine.LogicActor()->Identifier()));
}

// The extern's state table of the kind, the field, its slot in that logic and its machine.
struct ForeignField {
    const datatypes::TypeField* field;
    // Found by field name in the foreign logic's own definition, so it can differ from the
    // position in the instruction: field 0 of the interface may sit at slot 3 there.
    uint8_t slot;
    Machine* machine;
    Bytes32 logic;
};

// Shared by XLLOAD and XALOAD: the interface type gives the field's name and type, the logic
// behind the extern gives the slot and the machine. Errors come back traced.
tl::expected<ForeignField, Traced> foreign_field(Callscope& s, uint8_t ext_reg, uint8_t fld,
                                                 StateKind kind) {
    const RegisterPtr& v = s.reg(ext_reg);
    // The two casts below are unchecked and rely on this test of the type's kind.
    if (v->Type()->kind() != Kind::Extern) {
        return tl::unexpected(s.machine.trace(not_a("extern", ext_reg)));
    }
    const auto& ext = static_cast<const MemoryExtern&>(*v);
    const auto& iface = static_cast<const datatypes::ExternInterface&>(*ext.Type());
    const TypeFieldsPtr& table =
        kind == StateKind::Logic ? iface.logic_state() : iface.actor_state();
    if (!table) {
        return tl::unexpected(s.machine.trace(
            kind == StateKind::Logic ? ExceptLogicStateNotDefined : ExceptActorStateNotDefined));
    }
    const auto* f = table->at(fld);
    if (f == nullptr) {
        return tl::unexpected(s.machine.trace(field_out_of_bounds("extern logic state field")));
    }
    const Bytes32 x = ext.Identifier();
    // Level 2 asks for a pure actor, enough for its identifier; the state itself is opened later,
    // at the level foreign_level gives.
    auto actor = s.machine.FindActor(2, x);
    if (!actor) {
        return tl::unexpected(std::move(actor.error()));
    }
    auto slot = s.machine.FindSlot(f->Name, kind, x);
    if (!slot) {
        return tl::unexpected(std::move(slot.error()));
    }
    Machine* m = s.machine.runtime().machine((*actor)->Identifier());
    // FindSlot answers for the running logic without asking the runtime, so its success alone does
    // not prove that the runtime has a machine here.
    if (m == nullptr) {
        return tl::unexpected(s.machine.trace(ExceptLogicNotFound));
    }
    return ForeignField{f, *slot, m, x};
}

Continuation opXLLOAD(Callscope& s, Args a) {
    auto f = foreign_field(s, a[1], a[2], StateKind::Logic);
    if (!f) {
        return raise(s, 0, std::move(f.error()));
    }
    return load_into(s, a, op::XLLOAD,
                     f->machine->ReadStorableField(f->slot, f->field->Type, foreign_level(s),
                                                   f->logic, f->logic));
}

// Operands are the destination, the extern, the owner and the field, in that order; the owner is
// read only once the field is resolved.
Continuation opXALOAD(Callscope& s, Args a) {
    auto f = foreign_field(s, a[1], a[3], StateKind::Actor);
    if (!f) {
        return raise(s, 0, std::move(f.error()));
    }
    auto owner = read_id(s, a[2]);
    if (!owner) {
        return raise(s, 0, std::move(owner.error()));
    }
    return load_into(
        s, a, op::XALOAD,
        f->machine->ReadStorableField(f->slot, f->field->Type, foreign_level(s), *owner, f->logic));
}

Continuation opDISPER(Callscope& s, Args a) {
    auto pair = s.getSymmetricValues(a[0], a[1]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    if (!pair->first->can(CapStorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("storable", a[0])));
    }
    if (!pair->second->can(CapDispersable)) {
        return raise(s, 0, s.machine.trace(not_implemented("dispersable", a[1])));
    }
    // Both capabilities are checked before this call, and a[0] is set only after it succeeds.
    if (Exception e = pair->second->Disperse(*pair->first)) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(pair->first));
    return ok(s, op::DISPER, a);
}

Continuation opGATHER(Callscope& s, Args a) {
    const RegisterPtr& src = s.reg(a[1]);
    if (!src->can(CapGatherable)) {
        // A memory primitive gathers as its copy (a `?` kept in a variable compiles to this).
        if (!src->can(CapsPrimitive)) {
            return raise(s, 0, s.machine.trace(not_implemented("gatherable", a[1])));
        }
        s.set(a[0], src->Copy());
        return ok(s, op::GATHER, a);
    }
    auto v = src->Gather();
    if (!v) {
        return raise(s, 0, v.error());
    }
    // The value is complete before the register is set, so a[0] and a[1] may name the same
    // register.
    s.set(a[0], std::move(*v));
    return ok(s, op::GATHER, a);
}

Continuation opSWEEP(Callscope& s, Args a) {
    // Holds its own share of the value, which is moved back into the same register after a
    // successful sweep.
    RegisterPtr v = s.reg(a[0]);
    if (!v->can(CapStorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("storable", a[0])));
    }
    if (Exception e = v->Sweep()) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(v));
    return ok(s, op::SWEEP, a);
}

// With write set, the value is stored before it is released, and a failed Store returns with the
// release not made. The register keeps the value either way.
Continuation release(Callscope& s, Args a, uint8_t code, bool write) {
    const RegisterPtr& v = s.reg(a[0]);
    if (!v->can(CapStorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("storable", a[0])));
    }
    if (write) {
        if (Exception e = v->Store()) {
            return raise(s, 0, e);
        }
    }
    if (auto t = s.machine.ReleaseStorable(*v, write)) {
        return raise(s, 0, std::move(*t));
    }
    return ok(s, code, a);
}

Continuation opDUMP(Callscope& s, Args a) {
    return release(s, a, op::DUMP, false);
}

Continuation opSTORE(Callscope& s, Args a) {
    return release(s, a, op::STORE, true);
}

Continuation opASSET(Callscope& s, Args a) {
    if (s.machine.code()->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
        return raise(s, 0, ExceptAssetsNotAccessible);
    }
    // The lookup gives null both for an artifact without an asset and for an element that does not
    // decode, so one error covers both.
    const AssetDef* def = s.machine.lookupAssetDef();
    if (def == nullptr) {
        return raise(
            s, 0,
            s.machine.trace(new_exception(kind::ReferenceNotFound, "asset definition not found")));
    }
    s.set(a[0], std::make_shared<MemoryAsset>(def->AssetID));
    return ok(s, op::ASSET, a);
}

} // namespace

// The handler table in the machine refers to these names, so an instruction added here needs its
// row there too.
ULVO_071_HANDLER(LLOAD, opLLOAD)
ULVO_071_HANDLER(ALOAD, opALOAD)
ULVO_071_HANDLER(XLLOAD, opXLLOAD)
ULVO_071_HANDLER(XALOAD, opXALOAD)
ULVO_071_HANDLER(DISPER, opDISPER)
ULVO_071_HANDLER(GATHER, opGATHER)
ULVO_071_HANDLER(SWEEP, opSWEEP)
ULVO_071_HANDLER(DUMP, opDUMP)
ULVO_071_HANDLER(STORE, opSTORE)
ULVO_071_HANDLER(ASSET, opASSET)

} // namespace ulvo::runtime::v071
