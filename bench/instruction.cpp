// Encoding and decoding of one function of 10^4 instructions.
#include <benchmark/benchmark.h>

#include "support/hex.h"
#include "ulvo/instruction/conversions.h"
#include "ulvo/instruction/instruction.h"

namespace {

using namespace ulvo;

// Measures the conversions between instructions in memory, their bytes, hex text, decoded records
// and assembly lines. Apart from the build benchmark, each one makes its input before the timed
// loop by running the earlier conversions on the same synthetic list, so a row covers a single
// step of the chain. The same version is used for encoding and decoding throughout. Rates are
// given per instruction, with this constant as the count for one iteration.
constexpr std::size_t kInstructions = 10'000;

// The slot number becomes both the register's id and its alloc, which is set separately after
// construction.
Register at(std::uint64_t slot) {
    Register r = Register::new_with_var(RegisterId(slot), Type::U64(), {});
    r.alloc = slot;
    return r;
}

// A mix of the shapes the compiler emits most: arithmetic, copies, pointer loads, jumps and
// field access.
std::vector<Instruction> function() {
    std::vector<Instruction> out;
    out.reserve(kInstructions);
    // Each round appends exactly one instruction, so i is also the index of the instruction being
    // added and the list ends at exactly kInstructions.
    for (std::size_t i = 0; out.size() < kInstructions; ++i) {
        // Slots wrap at 200 and the operands add small offsets to them; the highest slot reached
        // is 202, from the copy at i = 199.
        auto s = static_cast<std::uint64_t>(i % 200);
        switch (i % 6) {
        case 0:
            out.push_back(Instruction::Add(at(s), at(s + 1), at(s + 2)));
            break;
        case 1:
            out.push_back(Instruction::Copy(at(s), at(s + 3)));
            break;
        case 2:
            // The operand grows along the list, so numbers of different widths occur: 74 at i = 2,
            // 296 at i = 8 and 369,926 at i = 9,998.
            out.push_back(Instruction::LoadPtr(at(s), Ptr::Identifier(i * 37)));
            break;
        case 3:
            out.push_back(Instruction::Getfld(at(s), at(s + 1), Slot(2)));
            break;
        case 4:
            out.push_back(Instruction::Jumpi(at(s), at(s + 4)));
            break;
        default:
            out.push_back(Instruction::Dest(LabelId(i)));
            break;
        }
    }
    return out;
}

// Building the function as the compiler does, one instruction at a time into a vector that
// grows, and the copy the optimizer takes of it: both scale with the size of an instruction.
void BM_BuildFunction(benchmark::State& state) {
    // The registers are made before the loop, so the timing covers building instructions from them
    // and not making the registers.
    const Register a = at(1);
    const Register b = at(2);
    const Register c = at(3);
    for (auto _ : state) {
        std::vector<Instruction> out;
        // The step of 3 matches the three instructions appended per round; 3,334 rounds append
        // 10,002 of them.
        for (std::size_t i = 0; i < kInstructions; i += 3) {
            out.push_back(Instruction::Add(a, b, c));
            out.push_back(Instruction::LoadPtr(a, Ptr::Identifier(i)));
            out.push_back(Instruction::Copy(b, a));
        }
        std::vector<Instruction> copy = out;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_BuildFunction);

void BM_EncodeBytecode(benchmark::State& state) {
    auto instructions = function();
    for (auto _ : state) {
        // The whole list is encoded in one call, while the assembly benchmark below converts one
        // instruction at a time.
        auto bytes = bytecode_from_instructions(instructions, Version::V0_8_0);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_EncodeBytecode);

void BM_EncodeAssembly(benchmark::State& state) {
    auto instructions = function();
    for (auto _ : state) {
        for (const auto& instruction : instructions) {
            auto line = instruction.assembly(Version::V0_8_0);
            benchmark::DoNotOptimize(line);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_EncodeAssembly);

void BM_DecodeBytes(benchmark::State& state) {
    auto bytes = *bytecode_from_instructions(function(), Version::V0_8_0);
    for (auto _ : state) {
        auto records = from_bins(bytes, Version::V0_8_0, Version::V0_8_0);
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_DecodeBytes);

void BM_DecodeHex(benchmark::State& state) {
    // The hex text spells the same bytes that BM_DecodeBytes reads, so comparing the two rows
    // shows what starting from text costs.
    auto hex = velk::support::to_hex(*bytecode_from_instructions(function(), Version::V0_8_0));
    for (auto _ : state) {
        auto records = from_hex(hex, Version::V0_8_0, Version::V0_8_0);
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_DecodeHex);

void BM_RecordsToAssembly(benchmark::State& state) {
    // Encoding and decoding happen once here, so the loop times only the step from records to
    // lines.
    auto records = *from_bins(*bytecode_from_instructions(function(), Version::V0_8_0),
                              Version::V0_8_0, Version::V0_8_0);
    for (auto _ : state) {
        auto lines = into_asm(records, Version::V0_8_0);
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_RecordsToAssembly);

void BM_AssemblyToRecords(benchmark::State& state) {
    // Read from the inside out: instructions to bytes, bytes to records, records to lines. Only
    // the way back from a line to a record is timed.
    auto lines = *into_asm(*from_bins(*bytecode_from_instructions(function(), Version::V0_8_0),
                                      Version::V0_8_0, Version::V0_8_0),
                           Version::V0_8_0);
    for (auto _ : state) {
        for (const auto& line : lines) {
            auto record = from_asm(line, Version::V0_8_0);
            benchmark::DoNotOptimize(record);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_AssemblyToRecords);

} // namespace
