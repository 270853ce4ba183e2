// Register allocation, pointer resolution and the byte code of a module's functions.

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/fatal.h"
#include "support/log/log.h"
#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/output/full_name.h"

namespace ulvo::codegen {

namespace {

using Labels = std::vector<std::pair<LabelId, std::size_t>>;

std::uint64_t resolve(const Ptr& ptr, const ElementBases& bases, const Labels& labels,
                      const RoutineNumbers& routines) {
    switch (ptr.kind()) {
    case Ptr::Kind::Variable:
        velk::support::fatal(fmt::format(
            "LoadPtr instruction created without an allocated pointer: {}", ptr.debug()));
    case Ptr::Kind::Label: {
        // The labels are sorted and each keeps its last Dest.
        const LabelId label(ptr.number());
        auto it = std::lower_bound(labels.begin(), labels.end(), label,
                                   [](const auto& entry, LabelId l) { return entry.first < l; });
        if (it == labels.end() || it->first != label) {
            velk::support::fatal(fmt::format("Missing destination for label {}", ptr.number()));
        }
        return it->second;
    }
    case Ptr::Kind::Constant:
        return ptr.number() + bases.constants;
    case Ptr::Kind::TypeDef:
        return ptr.number() + bases.typedefs;
    case Ptr::Kind::Identifier:
        return ptr.number();
    case Ptr::Kind::Routine: {
        const std::string& full = ptr.routine();
        const std::size_t hash = TextHash().take(full).value();
        const auto at = routines.slots.find(hash, [&](std::size_t i) {
            const Function& f = routines.functions[i];
            return routines.hashes[i] == hash && spells_full_name(f.path, f.context, f.name, full);
        });
        if (!at) {
            velk::support::fatal(fmt::format("routine {} not found", full));
        }
        return routines.functions[*at].id.number() + bases.routines;
    }
    case Ptr::Kind::Class:
        return ptr.number() + bases.classes;
    case Ptr::Kind::Event:
        return ptr.number() + bases.events;
    case Ptr::Kind::Interface:
        return ptr.number() + bases.externs;
    }
    return ptr.number();
}

bool second_register_first(InstructionKind kind) {
    return kind == InstructionKind::Jumpi || kind == InstructionKind::Isnull ||
           kind == InstructionKind::Typeof;
}

} // namespace

RegisterAllocator::RegisterAllocator(const std::vector<Function>& functions,
                                     const ElementBases& bases)
    : bases_(bases) {
    // The first function of each full name with path is the one routine pointers name: the
    // names are hashed where they lie, and a pointer's is matched against the parts.
    auto routines = std::make_shared<RoutineNumbers>();
    routines->functions = functions;
    routines->hashes.reserve(functions.size());
    for (const auto& f : functions) {
        routines->hashes.push_back(
            TextHash().take(f.path).take(":").take(f.context).take("/").take(f.name).value());
    }
    routines->slots.add(routines->hashes, 0, 2 * functions.size());
    routines_ = std::move(routines);
}

RegisterAllocator::RegisterAllocator(const RegisterAllocator& other)
    : bases_(other.bases_), routines_(other.routines_) {}

void RegisterAllocator::allocate(Function& f) {
    // Looked up once: every function of the module is placed here.
    static const auto log = velk::log::logger("ulvo_codegen::module");
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Allocating registers in function {}:{}", f.id.number(),
                   f.full_name_with_path());
    }
    labels_.clear();
    std::uint64_t lowest = ~std::uint64_t{0};
    std::uint64_t highest = 0;
    std::size_t operands = 0;
    for (std::size_t i = 0; i < f.instructions.size(); ++i) {
        const auto& ins = f.instructions[i];
        if (ins.kind() == InstructionKind::Dest) {
            auto label = ins.label();
            if (!label) {
                velk::support::fatal("missing label");
            }
            labels_.emplace_back(*label, i);
        }
        for (const OperandRegister reg : ins.registers()) {
            lowest = std::min(lowest, reg.id().value);
            highest = std::max(highest, reg.id().value);
        }
        operands += ins.registers().size();
    }
    // By label, and of one label the last Dest kept, as a later Dest overrides an earlier:
    // the positions of one label ascend, so a sort by both keeps them in order.
    std::sort(labels_.begin(), labels_.end());
    std::size_t kept = 0;
    for (const auto& entry : labels_) {
        if (kept > 0 && labels_[kept - 1].first == entry.first) {
            labels_[kept - 1] = entry;
        } else {
            labels_[kept++] = entry;
        }
    }
    labels_.resize(kept);
    // Ids close together are placed through a table by id; far apart, through the map.
    close_ = operands != 0 && highest - lowest < 4 * operands + 64;
    if (close_) {
        lowest_ = lowest;
        placed_ = 0;
        dense_.assign(highest - lowest + 1, kUnplaced);
    } else {
        spread_.clear();
    }
    for (auto& ins : f.instructions) {
        auto regs = ins.registers();
        auto place = [&](OperandRegister& reg) { reg.set_alloc(slot_of(reg.id().value)); };
        if (second_register_first(ins.kind()) && regs.size() >= 2) {
            place(regs[1]);
            place(regs[0]);
            for (std::size_t r = 2; r < regs.size(); ++r) {
                place(regs[r]);
            }
        } else {
            for (auto& reg : regs) {
                place(reg);
            }
        }
        if (ins.kind() == InstructionKind::LoadPtr) {
            ins.ptr() = Ptr::Identifier(resolve(ins.ptr(), bases_, labels_, *routines_));
        }
    }
}

std::uint64_t RegisterAllocator::slot_of(std::uint64_t id) {
    if (!close_) {
        return spread_.slot_of(id);
    }
    std::uint32_t& slot = dense_[id - lowest_];
    if (slot == kUnplaced) {
        slot = placed_++;
    }
    return slot;
}

void Context::allocate_registers(const ElementBases& bases) {
    RegisterAllocator allocator(functions, bases);
    for (auto& f : functions) {
        own_code(f.id);
        allocator.allocate(f);
    }
}

tl::expected<void, UlvoError> Context::optimize_function(FunctionId id, std::uint8_t level) {
    Function& f = functions[id.number()];
    // The optimizer refuses more than 256 registers at every level, level 0 included.
    if (auto done = f.optimize_bytecode(level); !done) {
        if (done.error().kind() != UlvoError::Kind::RegisterOverflow) {
            return done;
        }
        return tl::unexpected(UlvoError::RegisterOverflow(
            fmt::format("{} in function {}", done.error().text(), f.full_name())));
    }
    return {};
}

Context::TableMark Context::table_mark() const {
    return TableMark{RegisterId(registers_->size()), variables.next_id(), blocks.next_id()};
}

void Context::release_function(FunctionId function, const TableMark& since) {
    if (registers_.use_count() != 1) {
        velk::support::fatal("register table dropped while an instruction builder shares it");
    }
    if (function.number() >= functions.size()) {
        velk::support::fatal(fmt::format("release of unknown {}", function.debug()));
    }
    Function& f = functions[function.number()];
    // Storage variables stay: the state tables and the storage loads of later bodies list
    // them, and an interface's storage is known by the variable that holds it.
    std::vector<VariableId> kept;
    auto keep = [&](const Storage& s) {
        for (VariableId var : s.variables) {
            kept.push_back(var);
        }
    };
    keep(persistent_storage);
    keep(ephemeral_storage);
    for (const auto& [var, s] : interface_storages) {
        kept.push_back(var);
        keep(s);
    }
    std::sort(kept.begin(), kept.end());
    auto drop_variable = [&](VariableId var) {
        if (!std::binary_search(kept.begin(), kept.end(), var)) {
            variables.drop(var);
        }
    };
    // The blocks still open (the outermost one was made with the function) and the
    // variables they declare, the arguments and returns among them.
    for (BlockId id : f.blocks) {
        if (auto b = blocks.block(id)) {
            for (const auto& entry : (*b)->variables_by_name) {
                drop_variable(entry.second);
            }
        }
        blocks.drop(id);
    }
    std::vector<BlockId>().swap(f.blocks);
    for (std::uint64_t id = since.blocks.number(); id < blocks.next_id().number(); ++id) {
        blocks.drop(BlockId(id));
    }
    for (std::uint64_t id = since.variables.number(); id < variables.next_id().number(); ++id) {
        drop_variable(VariableId(id));
    }
    registers_->drop_from(since.registers);
    // The registers made with the function, before its body, are the ones its code names;
    // there are none to look for once the table holds none.
    if (registers_->live() != 0) {
        for (const ulvo::Instruction& ins : f.instructions) {
            for (const OperandRegister& reg : ins.registers()) {
                if (reg.id().number() < since.registers.number()) {
                    registers_->drop(reg.id());
                }
            }
        }
    }
}

void Context::drop_compile_tables() {
    reset_registers(RegisterFactory());
    blocks = BlockFactory();
}

tl::expected<void, UlvoError> Context::optimize_bytecode(std::uint8_t level) {
    for (std::size_t i = 0; i < functions.size(); ++i) {
        own_code(FunctionId(i));
        if (auto done = optimize_function(FunctionId(i), level); !done) {
            return done;
        }
        // Lists kept after this are kept without their growth room, for a smaller peak.
        functions[i].instructions.shrink_to_fit();
    }
    return {};
}

tl::expected<std::vector<std::uint8_t>, UlvoError> Context::bytecode(std::uint64_t function) const {
    if (function >= functions.size()) {
        return tl::unexpected(UlvoError::FunctionNotFound(std::to_string(function)));
    }
    if (function < received_code_.size() && received_code_[function]) {
        return bytecode_from_instructions(*received_code_[function], ulvo_version());
    }
    return bytecode_from_instructions(functions[function].instructions, ulvo_version());
}

} // namespace ulvo::codegen
