#pragma once

// The instruction handlers of 0.4.0, one an opcode (LDPTR1 to LDPTR8 share opLDPTRX), each
// named after its mnemonic; the opcode table binds each to its row.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_handler.h"

namespace ulvo::runtime::v040 {

struct CallScope;

namespace ops {

// A handler: the call scope and the instruction's operand bytes.
using Handler = Continuation(CallScope& s, std::span<const uint8_t> a);

Handler opTERM, opDEST, opJUMP, opJUMPI, opOBTAIN, opYIELD, opTHROW, opREVERT, opCARGS, opCALLB,
    opCALLC, opCALLM, opLDPTR0, opLDPTRX, opEFFCAP, opEFFAVL, opVOLCAP, opVOLAVL, opISNULL, opZERO,
    opCLEAR, opSAME, opCOPY, opSWAP, opTYPE, opFORM, opPFORM, opMAKE, opPMAKE, opLMAKE, opVMAKE,
    opEVMAKE, opSIZE, opGROW, opSHRINK, opSLICE, opAPPEND, opMERGE, opENCODE, opHASHED, opBUILD,
    opEXCEPT, opEVENT, opJOIN, opLT, opGT, opEQ, opBOOL, opSTR, opID, opLEN, opGETSELF, opSETSELF,
    opGETIDX, opSETIDX, opGETFLD, opSETFLD, opHASKEY, opGENKEY, opGETKEY, opSETKEY, opDELKEY, opAND,
    opOR, opNOT, opBXOR, opBAND, opBOR, opBNOT, opINCR, opDECR, opADD, opSUB, opMUL, opDIV, opMOD,
    opACNPARAM, opACRPARAM, opACREXIST, opLOGIC, opORIGIN, opEXTERN, opACTIONID, opTIMESTAMP,
    opEMIT, opLLOAD, opALOAD, opXLOAD, opDISPER, opGATHER, opSWEEP, opDUMP, opSTORE;

} // namespace ops

// The generic paths alone of the opcodes whose handlers take a held path first.
namespace generic {

using ops::Handler;
Handler opINCR, opDECR, opADD, opSUB, opMUL, opDIV, opMOD, opGETIDX, opAPPEND;

} // namespace generic

} // namespace ulvo::runtime::v040
