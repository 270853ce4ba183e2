#pragma once

// The instruction handlers of 0.7.1, each named after its mnemonic (LDPTR1 to LDPTR8 share
// handler::LDPTRX), and beside them the handlers that take a quick path first; the handler rows
// bind each to the opcode row of its mnemonic.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_handler.h"

namespace ulvo::runtime::v071 {

struct Callscope;

// Each opcode's handler, which alone the generic table holds where the opcode has a quick one.
namespace handler {
using Handler = InstructionFunc<Callscope>;
extern const Handler TERM, DEST, JUMP, JUMPI, OBTAIN, YIELD, THROW, REVERT, CARGS, CALLB, CALLC,
    CALLM, CALLX, LDPTR0, LDPTRX, EFFCAP, EFFAVL, VOLCAP, VOLAVL, ISNULL, ZERO, CLEAR, SAME, COPY,
    SWAP, TYPE, FORM, PFORM, MAKE, PMAKE, LMAKE, VMAKE, EVMAKE, SIZE, GROW, SHRINK, SLICE, APPEND,
    MERGE, ENCODE, HASHED, BUILD, EXCEPT, EVENT, JOIN, LT, GT, EQ, BOOL, STR, ID, LEN, GETSELF,
    SETSELF, GETIDX, SETIDX, GETFLD, SETFLD, HASKEY, GENKEY, GETKEY, SETKEY, DELKEY, AND, OR, NOT,
    BXOR, BAND, BOR, BNOT, INCR, DECR, ADD, SUB, MUL, DIV, MOD, ACNPARAM, ACRPARAM, ACREXIST, LOGIC,
    ORIGIN, XBIND, ACTIONID, TIMESTAMP, CALLER, EMIT, LLOAD, ALOAD, XLLOAD, XALOAD, DISPER, GATHER,
    SWEEP, DUMP, STORE, ASSET;
} // namespace handler

// The handlers of the opcodes with a quick path, which they take first.
namespace quick {
using Handler = InstructionFunc<Callscope>;
extern const Handler JUMP, JUMPI, LDPTR1, COPY, LMAKE, APPEND, GETIDX, LT, GT, EQ, NOT, INCR, DECR,
    ADD, SUB, MUL, DIV, MOD;
} // namespace quick

} // namespace ulvo::runtime::v071

#define ULVO_071_HANDLER(name, ...) ULVO_HANDLER_AS(handler, name, __VA_ARGS__)
#define ULVO_071_QUICK(name, ...) ULVO_HANDLER_AS(quick, name, __VA_ARGS__)
