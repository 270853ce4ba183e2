#pragma once

// The instruction handlers of 0.4.0, one an opcode (LDPTR1 to LDPTR8 share opLDPTRX), each
// named after its mnemonic; the opcode table binds each to its row.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/loop.h"

namespace ulvo::runtime::v040 {

struct CallScope;

namespace ops {

Continuation opTERM(CallScope& s, std::span<const uint8_t> a);
Continuation opDEST(CallScope& s, std::span<const uint8_t> a);
Continuation opJUMP(CallScope& s, std::span<const uint8_t> a);
Continuation opJUMPI(CallScope& s, std::span<const uint8_t> a);
Continuation opOBTAIN(CallScope& s, std::span<const uint8_t> a);
Continuation opYIELD(CallScope& s, std::span<const uint8_t> a);
Continuation opTHROW(CallScope& s, std::span<const uint8_t> a);
Continuation opREVERT(CallScope& s, std::span<const uint8_t> a);
Continuation opCARGS(CallScope& s, std::span<const uint8_t> a);
Continuation opCALLB(CallScope& s, std::span<const uint8_t> a);
Continuation opCALLC(CallScope& s, std::span<const uint8_t> a);
Continuation opCALLM(CallScope& s, std::span<const uint8_t> a);
Continuation opLDPTR0(CallScope& s, std::span<const uint8_t> a);
Continuation opLDPTRX(CallScope& s, std::span<const uint8_t> a);
Continuation opEFFCAP(CallScope& s, std::span<const uint8_t> a);
Continuation opEFFAVL(CallScope& s, std::span<const uint8_t> a);
Continuation opVOLCAP(CallScope& s, std::span<const uint8_t> a);
Continuation opVOLAVL(CallScope& s, std::span<const uint8_t> a);
Continuation opISNULL(CallScope& s, std::span<const uint8_t> a);
Continuation opZERO(CallScope& s, std::span<const uint8_t> a);
Continuation opCLEAR(CallScope& s, std::span<const uint8_t> a);
Continuation opSAME(CallScope& s, std::span<const uint8_t> a);
Continuation opCOPY(CallScope& s, std::span<const uint8_t> a);
Continuation opSWAP(CallScope& s, std::span<const uint8_t> a);
Continuation opTYPE(CallScope& s, std::span<const uint8_t> a);
Continuation opFORM(CallScope& s, std::span<const uint8_t> a);
Continuation opPFORM(CallScope& s, std::span<const uint8_t> a);
Continuation opMAKE(CallScope& s, std::span<const uint8_t> a);
Continuation opPMAKE(CallScope& s, std::span<const uint8_t> a);
Continuation opLMAKE(CallScope& s, std::span<const uint8_t> a);
Continuation opVMAKE(CallScope& s, std::span<const uint8_t> a);
Continuation opEVMAKE(CallScope& s, std::span<const uint8_t> a);
Continuation opSIZE(CallScope& s, std::span<const uint8_t> a);
Continuation opGROW(CallScope& s, std::span<const uint8_t> a);
Continuation opSHRINK(CallScope& s, std::span<const uint8_t> a);
Continuation opSLICE(CallScope& s, std::span<const uint8_t> a);
Continuation opAPPEND(CallScope& s, std::span<const uint8_t> a);
Continuation opMERGE(CallScope& s, std::span<const uint8_t> a);
Continuation opENCODE(CallScope& s, std::span<const uint8_t> a);
Continuation opHASHED(CallScope& s, std::span<const uint8_t> a);
Continuation opBUILD(CallScope& s, std::span<const uint8_t> a);
Continuation opEXCEPT(CallScope& s, std::span<const uint8_t> a);
Continuation opEVENT(CallScope& s, std::span<const uint8_t> a);
Continuation opJOIN(CallScope& s, std::span<const uint8_t> a);
Continuation opLT(CallScope& s, std::span<const uint8_t> a);
Continuation opGT(CallScope& s, std::span<const uint8_t> a);
Continuation opEQ(CallScope& s, std::span<const uint8_t> a);
Continuation opBOOL(CallScope& s, std::span<const uint8_t> a);
Continuation opSTR(CallScope& s, std::span<const uint8_t> a);
Continuation opID(CallScope& s, std::span<const uint8_t> a);
Continuation opLEN(CallScope& s, std::span<const uint8_t> a);
Continuation opGETSELF(CallScope& s, std::span<const uint8_t> a);
Continuation opSETSELF(CallScope& s, std::span<const uint8_t> a);
Continuation opGETIDX(CallScope& s, std::span<const uint8_t> a);
Continuation opSETIDX(CallScope& s, std::span<const uint8_t> a);
Continuation opGETFLD(CallScope& s, std::span<const uint8_t> a);
Continuation opSETFLD(CallScope& s, std::span<const uint8_t> a);
Continuation opHASKEY(CallScope& s, std::span<const uint8_t> a);
Continuation opGENKEY(CallScope& s, std::span<const uint8_t> a);
Continuation opGETKEY(CallScope& s, std::span<const uint8_t> a);
Continuation opSETKEY(CallScope& s, std::span<const uint8_t> a);
Continuation opDELKEY(CallScope& s, std::span<const uint8_t> a);
Continuation opAND(CallScope& s, std::span<const uint8_t> a);
Continuation opOR(CallScope& s, std::span<const uint8_t> a);
Continuation opNOT(CallScope& s, std::span<const uint8_t> a);
Continuation opBXOR(CallScope& s, std::span<const uint8_t> a);
Continuation opBAND(CallScope& s, std::span<const uint8_t> a);
Continuation opBOR(CallScope& s, std::span<const uint8_t> a);
Continuation opBNOT(CallScope& s, std::span<const uint8_t> a);
Continuation opINCR(CallScope& s, std::span<const uint8_t> a);
Continuation opDECR(CallScope& s, std::span<const uint8_t> a);
Continuation opADD(CallScope& s, std::span<const uint8_t> a);
Continuation opSUB(CallScope& s, std::span<const uint8_t> a);
Continuation opMUL(CallScope& s, std::span<const uint8_t> a);
Continuation opDIV(CallScope& s, std::span<const uint8_t> a);
Continuation opMOD(CallScope& s, std::span<const uint8_t> a);
Continuation opACNPARAM(CallScope& s, std::span<const uint8_t> a);
Continuation opACRPARAM(CallScope& s, std::span<const uint8_t> a);
Continuation opACREXIST(CallScope& s, std::span<const uint8_t> a);
Continuation opLOGIC(CallScope& s, std::span<const uint8_t> a);
Continuation opORIGIN(CallScope& s, std::span<const uint8_t> a);
Continuation opEXTERN(CallScope& s, std::span<const uint8_t> a);
Continuation opACTIONID(CallScope& s, std::span<const uint8_t> a);
Continuation opTIMESTAMP(CallScope& s, std::span<const uint8_t> a);
Continuation opEMIT(CallScope& s, std::span<const uint8_t> a);
Continuation opLLOAD(CallScope& s, std::span<const uint8_t> a);
Continuation opALOAD(CallScope& s, std::span<const uint8_t> a);
Continuation opXLOAD(CallScope& s, std::span<const uint8_t> a);
Continuation opDISPER(CallScope& s, std::span<const uint8_t> a);
Continuation opGATHER(CallScope& s, std::span<const uint8_t> a);
Continuation opSWEEP(CallScope& s, std::span<const uint8_t> a);
Continuation opDUMP(CallScope& s, std::span<const uint8_t> a);
Continuation opSTORE(CallScope& s, std::span<const uint8_t> a);

} // namespace ops

} // namespace ulvo::runtime::v040
