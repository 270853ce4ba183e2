#pragma once

// The logic's own executables as the artifact stores them: routines, the methods of its
// classes, and constants.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/v032/datatypes/datatypes.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/state/storage.h"
#include "ulvo/runtime/v032/values/value.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032 {

namespace logic {

// Inputs and outputs of an executable, slot by slot; a list with no fields reads as empty.
struct CallFields {
    datatypes::TypeFieldsPtr Inputs;
    datatypes::TypeFieldsPtr Outputs;

    // A pack of the two lists; Null leaves both empty.
    Result<void> Dezornize(zorn::older::Dezornizer& d);
    Result<zorn::Zornizer> Zornize() const;
};

} // namespace logic

struct Routine {
    logic::CallFields CallFields;
    std::string Name;
    uint64_t Point = 0;
    bool Endpoint = false;
    state::Mode Mode = state::Mode::ReadOnly;
    runtime::Instructions Instructs;

    // A pack of the fields in this order; Null gives an empty routine.
    static Result<Routine> Decode(std::span<const uint8_t> bytes);
    zorn::Buffer Encode() const;
};

struct RoutineMethod {
    logic::CallFields CallFields;
    std::string Name;
    uint64_t Point = 0;
    opcode::MethodCode Code = 0;
    bool Mutable = false;
    datatypes::DatatypePtr Datatype;
    runtime::Instructions Instructs;

    // A pack of the call fields, name, point, code, mutable flag, instructions and, last, the
    // owning type's own encoding. Null gives an empty method, without a type.
    static Result<RoutineMethod> Decode(std::span<const uint8_t> bytes);
    Result<zorn::Buffer> Encode() const;
};

// A logic constant: a primitive code and the value's zorn bytes.
struct Constant {
    Constant() = default;
    Constant(int64_t type, std::vector<uint8_t> data) : Type(type), Data(std::move(data)) {}

    int64_t Type = 0;
    std::vector<uint8_t> Data;
    std::optional<values::Value> Held; // the decoded value, when it is held in place

    // A memory register of the primitive; a failure is wrapped in "malformed constant".
    Result<values::Value> IntoRegister() const;
    // A value held in place (one with no shared record) is decoded once, for every use to take.
    void Hold();
    static Result<Constant> Decode(std::span<const uint8_t> bytes);
};
ULVO_ZORN_RECORD(Constant, ULVO_ZORN_FIELD(Type), ULVO_ZORN_FIELD(Data))

} // namespace ulvo::runtime::v032
