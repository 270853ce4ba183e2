#pragma once

// The instruction handlers of 0.3.2, one an opcode (LDPTR1 to LDPTR8 share opLDPTR), each named
// after its mnemonic; the opcode table binds each to its row.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/op_handler.h"

namespace ulvo::runtime::v032 {

struct CallScope;

namespace ops {

// A handler: the call scope and the instruction's operand bytes.
using Handler = Continuation(CallScope& s, std::span<const uint8_t> a);

Handler opTERM, opDEST, opJUMP, opJUMPI, opOBTAIN, opYIELD, opEMIT, opTHROW, opREVERT, opCARGS,
    opCALLB, opCALLR, opCALLM, opCONST, opLDPTR, opISNULL, opZERO, opCLEAR, opSAME, opCOPY, opSWAP,
    opTYPEOF, opSERIAL, opDESERIAL, opMAKE, opPMAKE, opVMAKE, opEVMAKE, opSIZEOF, opGROW, opSHRINK,
    opSLICE, opAPPEND, opMERGE, opDISPERSE, opGATHER, opSWEEP, opBUILD, opEXCEPT, opEVENT, opJOIN,
    opLT, opGT, opEQ, opBOOL, opSTR, opADDR, opLEN, opGETIDX, opSETIDX, opGETFLD, opSETFLD,
    opHASKEY, opGENKEY, opGETKEY, opSETKEY, opDELKEY, opGETSELF, opSETSELF, opAND, opOR, opNOT,
    opINCR, opDECR, opADD, opSUB, opMUL, opDIV, opMOD, opBXOR, opBAND, opBOR, opBNOT, opIXN, opENV,
    opLOCAL, opSENDER, opFUEL, opPLOAD, opPSAVE, opPFREE, opELOAD, opESAVE, opEFREE;

} // namespace ops

// The generic paths alone of the opcodes whose handlers take a held path first.
namespace generic {

using ops::Handler;
Handler opINCR, opDECR, opADD, opSUB, opMUL, opDIV, opMOD, opGETIDX, opAPPEND;

} // namespace generic

} // namespace ulvo::runtime::v032
