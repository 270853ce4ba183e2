#include "ulvo/codegen/function/optimize.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

namespace ulvo::codegen {

namespace {

constexpr std::size_t kMaxRegisters = 256;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A working vector of a pass, lent by this thread's stock and handed back after: the passes
// run once per function, and most functions are small, so making their vectors anew each
// time was most of the passes' allocations. Working vectors live and die in nested order, so
// the stock is a stack, lent from by depth. It comes empty, except that a list of lists keeps
// its old lists, for the user to size and clear, so that their room is kept too.
template <class T> class Scratch {
public:
    Scratch() {
        Stock& stock = stock_();
        v_ = stock.depth < kKept ? &stock.lists[stock.depth] : &own_;
        ++stock.depth;
        if constexpr (std::is_trivially_destructible_v<T>)
            v_->clear();
    }
    Scratch(std::size_t n, const T& value) : Scratch() {
        static_assert(std::is_trivially_destructible_v<T>);
        v_->assign(n, value);
    }
    ~Scratch() { --stock_().depth; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::vector<T>& operator*() { return *v_; }
    const std::vector<T>& operator*() const { return *v_; }
    std::vector<T>* operator->() { return v_; }
    const std::vector<T>* operator->() const { return v_; }

private:
    static constexpr std::size_t kKept = 32;
    struct Stock {
        std::vector<T> lists[kKept];
        std::size_t depth = 0;
    };
    static Stock& stock_() {
        thread_local Stock stock;
        return stock;
    }
    std::vector<T>* v_;
    std::vector<T> own_;
};

// The operand bits an instruction reads and writes, by the rule of read_registers, among the
// bits `named` of its operands that have a slot.
struct AccessBits {
    unsigned reads;
    unsigned writes;
};
AccessBits access_bits(const Instruction& i, unsigned named) {
    const unsigned writes = i.write_mask() & named;
    // The operands that the variant's rule neither reads nor writes (the target of a
    // DISPERSE, the map of a DELKEY) still name the object the instruction works on; such
    // variants write nothing.
    return {writes == 0 ? named : i.read_mask() & named, writes};
}

// The slots read, by the rule of read_registers, and those written, in operand order.
void read_and_written(const Instruction& i, RegisterSlots& reads, RegisterSlots& writes) {
    const auto regs = i.registers();
    unsigned named = 0;
    for (std::size_t k = 0; k < regs.size(); ++k)
        named |= regs[k].alloc() ? 1u << k : 0u;
    const AccessBits bits = access_bits(i, named);
    for (std::size_t k = 0; k < regs.size(); ++k)
        if (bits.reads >> k & 1)
            reads.push_back(*regs[k].alloc());
    for (std::size_t k = 0; k < regs.size(); ++k)
        if (bits.writes >> k & 1)
            writes.push_back(*regs[k].alloc());
}

bool contains(const RegisterSlots& slots, std::uint64_t slot) {
    return std::find(slots.begin(), slots.end(), slot) != slots.end();
}

std::size_t occurrences(const RegisterSlots& slots, std::uint64_t slot) {
    return static_cast<std::size_t>(std::count(slots.begin(), slots.end(), slot));
}

bool is_jump(const Instruction& i) {
    return i.kind() == InstructionKind::Jump || i.kind() == InstructionKind::Jumpi;
}

// Two operands name the same register when both have the same slot or neither has one.
bool same_register(const OperandRegister& a, const OperandRegister& b) {
    return a.alloc() == b.alloc();
}

bool is_self_move(const Instruction& i) {
    return (i.kind() == InstructionKind::Copy || i.kind() == InstructionKind::Swap) &&
           same_register(i.registers()[0], i.registers()[1]);
}

bool is_in_place_not(const Instruction& i) {
    return i.kind() == InstructionKind::Not && same_register(i.registers()[0], i.registers()[1]);
}

// The register operands of a list, each by its index among the list's distinct slots in
// ascending order, with the operands each instruction reads and writes by the rule of
// read_registers; found in one walk over the list, and kept in step with it by the passes
// that change it. Slots are numbered densely from zero once allocated, so they are mostly
// their own indexes; sparse numbers fall back to a sorted list.
class Operands {
public:
    struct Op {
        // Left unset when made: decoding sets every field.
        Op() {}
        // Register indexes, for the operands whose bit is set in `named`.
        std::array<std::uint32_t, Instruction::kMaxRegisters> reg;
        std::uint8_t named;
        std::uint8_t reads;
        std::uint8_t writes;
        InstructionKind kind;
    };

    explicit Operands(std::span<const Instruction> list)
        : ops_(*ops_held_), slots_(*slots_held_), dests_(*dests_held_), jumps_(*jumps_held_),
          terms_(*terms_held_) {
        ops_.resize(list.size());
        // The slots below 256 are marked as they are met; a list that names others is
        // ranked by a table.
        std::uint64_t low[4] = {0, 0, 0, 0};
        std::uint32_t top = 0;
        std::size_t mentions = 0;
        for (std::size_t p = 0; p < list.size(); ++p) {
            decode(list[p], ops_[p], [&](std::uint32_t raw) {
                top = std::max(top, raw);
                if (raw < 256) {
                    std::uint64_t& word = low[raw >> 6];
                    const std::uint64_t bit = std::uint64_t{1} << (raw & 63);
                    if (!(word & bit)) {
                        word |= bit;
                        first_seen_[raw] = static_cast<std::uint32_t>(p);
                    }
                    last_seen_[raw] = static_cast<std::uint32_t>(p);
                }
                ++mentions;
            });
            switch (ops_[p].kind) {
            case InstructionKind::Dest:
                dests_.push_back(p);
                break;
            case InstructionKind::Jump:
            case InstructionKind::Jumpi:
                jumps_.push_back(p);
                break;
            case InstructionKind::Term:
                terms_.push_back(p);
                break;
            default:
                break;
            }
        }
        if (mentions == 0)
            return;
        if (top < 256) {
            noted_ = true;
            std::size_t distinct = 0;
            for (std::uint64_t w : low)
                distinct += static_cast<std::size_t>(ones(w));
            for (std::size_t k = 0; k < 4; ++k)
                for (std::uint64_t bits = low[k]; bits != 0; bits &= bits - 1)
                    slots_.push_back(k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
            if (distinct == top + 1)
                return;
            // rank of v: the marked slots below it.
            std::uint32_t before[4];
            for (std::size_t k = 0, below = 0; k < 4; ++k) {
                before[k] = static_cast<std::uint32_t>(below);
                below += static_cast<std::size_t>(ones(low[k]));
            }
            for (Op& op : ops_)
                for (unsigned bits = op.named; bits != 0; bits &= bits - 1) {
                    std::uint32_t& r = op.reg[static_cast<std::size_t>(__builtin_ctz(bits))];
                    const std::uint64_t under = (std::uint64_t{1} << (r & 63)) - 1;
                    r = before[r >> 6] + static_cast<std::uint32_t>(ones(low[r >> 6] & under));
                }
            return;
        }
        if (top < 4 * mentions + 64) {
            // rank[v] is the number of distinct slots below v.
            Scratch<std::uint32_t> rank_held(static_cast<std::size_t>(top) + 1, 0);
            std::vector<std::uint32_t>& rank = *rank_held;
            for (const Op& op : ops_)
                for (unsigned bits = op.named; bits != 0; bits &= bits - 1)
                    rank[op.reg[static_cast<std::size_t>(__builtin_ctz(bits))]] = 1;
            std::uint32_t below = 0;
            for (std::size_t v = 0; v < rank.size(); ++v) {
                const std::uint32_t here = rank[v];
                rank[v] = below;
                if (here != 0)
                    slots_.push_back(v);
                below += here;
            }
            for (Op& op : ops_)
                for (unsigned bits = op.named; bits != 0; bits &= bits - 1) {
                    std::uint32_t& r = op.reg[static_cast<std::size_t>(__builtin_ctz(bits))];
                    r = rank[r];
                }
            return;
        }
        slots_.reserve(mentions);
        for (const Op& op : ops_)
            for (unsigned bits = op.named; bits != 0; bits &= bits - 1)
                slots_.push_back(op.reg[static_cast<std::size_t>(__builtin_ctz(bits))]);
        std::sort(slots_.begin(), slots_.end());
        slots_.erase(std::unique(slots_.begin(), slots_.end()), slots_.end());
        for (Op& op : ops_)
            for (unsigned bits = op.named; bits != 0; bits &= bits - 1) {
                std::uint32_t& r = op.reg[static_cast<std::size_t>(__builtin_ctz(bits))];
                r = static_cast<std::uint32_t>(index(r));
            }
    }

    /// The number of distinct slots.
    std::size_t size() const { return slots_.size(); }
    std::uint64_t slot(std::size_t index) const { return slots_[index]; }
    // The position of `slot`, which the list names.
    std::size_t index(std::uint64_t slot) const {
        return static_cast<std::size_t>(std::lower_bound(slots_.begin(), slots_.end(), slot) -
                                        slots_.begin());
    }
    const Op& operator[](std::size_t at) const { return ops_[at]; }
    // The positions of the labels, the jumps and the ends, as the list was when the table
    // was made: the passes that move instructions come last.
    const std::vector<std::size_t>& dests() const { return dests_; }
    const std::vector<std::size_t>& jumps() const { return jumps_; }
    const std::vector<std::size_t>& terms() const { return terms_; }
    // The first and the last position that names each register, by index, as the list was
    // when the table was made; false when its slots were too large to be noted as they were
    // met, or the table has changed since.
    bool spans(std::vector<std::size_t>& first, std::vector<std::size_t>& last) const {
        if (!noted_)
            return false;
        for (std::size_t r = 0; r < slots_.size(); ++r) {
            first[r] = first_seen_[slots_[r]];
            last[r] = last_seen_[slots_[r]];
        }
        return true;
    }

    // Calls `f` with the index of each register the instruction at `at` reads (writes, names),
    // in operand order.
    template <class F> void each_read(std::size_t at, F&& f) const { each(at, ops_[at].reads, f); }
    template <class F> void each_written(std::size_t at, F&& f) const {
        each(at, ops_[at].writes, f);
    }
    template <class F> void each_named(std::size_t at, F&& f) const { each(at, ops_[at].named, f); }

    // Gives the list's registers new numbers, `number` by index, dense from zero.
    void renumber(std::span<Instruction> list, const std::vector<std::size_t>& number,
                  std::size_t count) {
        noted_ = false;
        for (std::size_t p = 0; p < list.size(); ++p) {
            const auto regs = list[p].registers();
            Op& op = ops_[p];
            for (unsigned bits = op.named; bits != 0; bits &= bits - 1) {
                const auto k = static_cast<std::size_t>(__builtin_ctz(bits));
                const std::size_t to = number[op.reg[k]];
                op.reg[k] = static_cast<std::uint32_t>(to);
                regs[k].set_alloc(to);
            }
        }
        slots_.resize(count);
        for (std::size_t r = 0; r < count; ++r)
            slots_[r] = r;
    }
    // After the instruction at `at` changed to `i`, which names only slots the list names.
    void update(std::size_t at, const Instruction& i) {
        noted_ = false;
        Op& op = ops_[at];
        decode(i, op, [](std::uint32_t) {});
        for (unsigned bits = op.named; bits != 0; bits &= bits - 1) {
            std::uint32_t& r = op.reg[static_cast<std::size_t>(__builtin_ctz(bits))];
            r = static_cast<std::uint32_t>(index(r));
        }
    }
    // After the instruction at `from` moved to `to`, and after the list was cut to `length`.
    void move(std::size_t to, std::size_t from) {
        noted_ = false;
        ops_[to] = ops_[from];
    }
    void truncate(std::size_t length) { ops_.resize(length); }

private:
    // The operands with their slots in place of indexes; `f` sees each slot.
    template <class F> static void decode(const Instruction& i, Op& op, F&& f) {
        const auto regs = i.registers();
        unsigned named = 0;
        op.reg = {};
        for (std::size_t k = 0; k < regs.size(); ++k) {
            if (const AllocSlot s = regs[k].alloc()) {
                const auto raw = static_cast<std::uint32_t>(*s);
                op.reg[k] = raw;
                named |= 1u << k;
                f(raw);
            }
        }
        const AccessBits bits = access_bits(i, named);
        op.named = static_cast<std::uint8_t>(named);
        op.reads = static_cast<std::uint8_t>(bits.reads);
        op.writes = static_cast<std::uint8_t>(bits.writes);
        op.kind = i.kind();
    }
    static int ones(std::uint64_t w) {
        // Counted here: the build may not have the instruction.
        w = w - ((w >> 1) & 0x5555555555555555u);
        w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
        w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        return static_cast<int>((w * 0x0101010101010101u) >> 56);
    }
    template <class F> void each(std::size_t at, unsigned bits, F& f) const {
        for (; bits != 0; bits &= bits - 1)
            f(ops_[at].reg[static_cast<std::size_t>(__builtin_ctz(bits))]);
    }

    Scratch<Op> ops_held_;
    Scratch<std::uint64_t> slots_held_;
    Scratch<std::size_t> dests_held_, jumps_held_, terms_held_;
    std::vector<Op>& ops_;
    std::vector<std::uint64_t>& slots_;
    std::vector<std::size_t>& dests_;
    std::vector<std::size_t>& jumps_;
    std::vector<std::size_t>& terms_;
    // By slot, for the slots below 256.
    bool noted_ = false;
    std::array<std::uint32_t, 256> first_seen_;
    std::array<std::uint32_t, 256> last_seen_;
};

// ---- Control flow: where jumps go, and which registers loops carry ------------------------

// The position a jump goes to, read from the pointer load that feeds its target register;
// none when the load cannot be found.
std::optional<std::size_t> jump_target(std::span<const Instruction> list, std::size_t at) {
    const OperandRegister& target = list[at].registers()[0];
    if (!target.alloc())
        return std::nullopt;
    for (std::size_t k = at; k-- > 0;) {
        const Instruction& i = list[k];
        const auto regs = i.registers();
        if (std::none_of(regs.begin(), regs.end(),
                         [&](const OperandRegister& r) { return same_register(r, target); }))
            continue;
        if (i.kind() == InstructionKind::LoadPtr && i.ptr().is_identifier())
            return static_cast<std::size_t>(i.ptr().number());
        if (!is_jump(i))
            return std::nullopt;
    }
    return std::nullopt;
}

class Bits {
public:
    Bits(std::size_t rows, std::size_t bits)
        : words_((bits + 63) / 64), data_(rows * words_, std::uint64_t{0}) {}
    std::uint64_t* row(std::size_t r) { return data_->data() + r * words_; }
    std::size_t words() const { return words_; }

private:
    std::size_t words_;
    Scratch<std::uint64_t> data_;
};

// Position ranges only cover the stretch between a register's first and last mention. A value
// that a loop carries round its back jump is live beyond that stretch, so every register live
// on entry to a loop head gets a range that covers the loop, head to back jump.
void cover_loops(std::span<const Instruction> list, const Operands& ops,
                 std::vector<std::size_t>& start, std::vector<std::size_t>& end) {
    const std::size_t n = list.size();
    const std::vector<std::size_t>& dests = ops.dests();
    const std::vector<std::size_t>& jump_at = ops.jumps();
    const std::vector<std::size_t>& terms = ops.terms();
    if (jump_at.empty())
        return;

    // Jump targets; an unknown target may be any label.
    struct Jump {
        std::size_t at;
        std::optional<std::size_t> target;
    };
    Scratch<Jump> jumps_held;
    std::vector<Jump>& jumps = *jumps_held;
    bool backwards = false;
    for (std::size_t p : jump_at) {
        auto t = jump_target(list, p);
        if (t && *t >= n)
            t = kNone;
        jumps.push_back({p, t});
        if (!t || (*t != kNone && *t <= p))
            backwards = true;
        if (!t && !dests.empty() && dests.front() <= p)
            backwards = true;
    }
    if (!backwards)
        return;

    // Basic blocks.
    Scratch<char> leader_held(n + 1, 0);
    std::vector<char>& leader = *leader_held;
    leader[0] = 1;
    for (std::size_t p : dests)
        leader[p] = 1;
    for (const Jump& j : jumps) {
        leader[j.at + 1] = 1;
        if (j.target && *j.target != kNone)
            leader[*j.target] = 1;
    }
    for (std::size_t p : terms)
        leader[p + 1] = 1;
    Scratch<std::size_t> first_held, block_of_held(n, 0);
    std::vector<std::size_t>& first = *first_held;
    std::vector<std::size_t>& block_of = *block_of_held;
    for (std::size_t p = 0; p < n; ++p) {
        if (leader[p])
            first.push_back(p);
        block_of[p] = first.size() - 1;
    }
    const std::size_t blocks = first.size();
    first.push_back(n);

    // Asked block by block in order, so the jumps are passed in order too.
    std::size_t next_jump = 0;
    auto successors = [&](std::size_t b, std::vector<std::size_t>& out) {
        out.clear();
        std::size_t last = first[b + 1] - 1;
        const InstructionKind kind = ops[last].kind;
        bool falls = kind != InstructionKind::Term && kind != InstructionKind::Jump;
        while (next_jump < jumps.size() && jumps[next_jump].at < last)
            ++next_jump;
        if (next_jump < jumps.size() && jumps[next_jump].at == last) {
            const std::optional<std::size_t>& t = jumps[next_jump].target;
            if (!t) {
                for (std::size_t d : dests)
                    out.push_back(block_of[d]);
            } else if (*t != kNone) {
                out.push_back(block_of[*t]);
            }
        }
        if (falls && b + 1 < blocks)
            out.push_back(b + 1);
    };

    const std::size_t g = start.size();
    Bits use(blocks, g), def(blocks, g), in(blocks, g);
    const std::size_t w = use.words();
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t* u = use.row(b);
        std::uint64_t* d = def.row(b);
        for (std::size_t p = first[b]; p < first[b + 1]; ++p) {
            ops.each_read(p, [&](std::uint32_t r) {
                if (!(d[r / 64] >> (r % 64) & 1))
                    u[r / 64] |= std::uint64_t{1} << (r % 64);
            });
            ops.each_written(p,
                             [&](std::uint32_t r) { d[r / 64] |= std::uint64_t{1} << (r % 64); });
        }
    }
    // Live on entry to a block: the registers the block reads before any write, and those
    // live on entry to a successor that the block does not write. The least solution of these
    // equations is found register by register, from the blocks that read it back through the
    // predecessors that do not write it, so the work follows the size of the live sets rather
    // than the number of rounds that iterating all blocks would take, one more for each level
    // of loop nesting. While the registers fit one word, a row of them is passed at once: a
    // block's set can grow only as often as there are registers.
    Scratch<std::size_t> edge_from_held, edge_to_held, pred_begin_held(blocks + 1, 0), preds_held;
    std::vector<std::size_t>& edge_from = *edge_from_held;
    std::vector<std::size_t>& edge_to = *edge_to_held;
    std::vector<std::size_t>& pred_begin = *pred_begin_held;
    std::vector<std::size_t>& preds = *preds_held;
    Scratch<std::size_t> succ_held;
    std::vector<std::size_t>& succ = *succ_held;
    for (std::size_t b = 0; b < blocks; ++b) {
        successors(b, succ);
        for (std::size_t t : succ) {
            edge_from.push_back(b);
            edge_to.push_back(t);
            ++pred_begin[t + 1];
        }
    }
    for (std::size_t b = 0; b < blocks; ++b)
        pred_begin[b + 1] += pred_begin[b];
    preds.resize(edge_from.size());
    {
        Scratch<std::size_t> fill_held;
        std::vector<std::size_t>& fill = *fill_held;
        fill.assign(pred_begin.begin(), pred_begin.end() - 1);
        for (std::size_t e = 0; e < edge_from.size(); ++e)
            preds[fill[edge_to[e]]++] = edge_from[e];
    }

    if (w == 1) {
        // From the registers each block reads first, the entry sets grow until they hold: a
        // block whose set grew hands what its predecessors do not write on to them.
        Scratch<std::size_t> work_held;
        std::vector<std::size_t>& work = *work_held;
        Scratch<char> listed_held(blocks, 1);
        std::vector<char>& listed = *listed_held;
        for (std::size_t b = 0; b < blocks; ++b) {
            *in.row(b) = *use.row(b);
            work.push_back(b);
        }
        while (!work.empty()) {
            const std::size_t b = work.back();
            work.pop_back();
            listed[b] = 0;
            const std::uint64_t live = *in.row(b);
            for (std::size_t e = pred_begin[b]; e < pred_begin[b + 1]; ++e) {
                const std::size_t p = preds[e];
                std::uint64_t& into = *in.row(p);
                const std::uint64_t more = live & ~*def.row(p) & ~into;
                if (more == 0)
                    continue;
                into |= more;
                if (!listed[p]) {
                    listed[p] = 1;
                    work.push_back(p);
                }
            }
        }
    } else {
        // The blocks that read each register before writing it.
        Scratch<std::size_t> seed_begin_held(g + 1, 0), seeds_held;
        std::vector<std::size_t>& seed_begin = *seed_begin_held;
        std::vector<std::size_t>& seeds = *seeds_held;
        auto each_used = [&](auto&& f) {
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::uint64_t* u = use.row(b);
                for (std::size_t k = 0; k < w; ++k)
                    for (std::uint64_t bits = u[k]; bits != 0; bits &= bits - 1)
                        f(b, k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
            }
        };
        each_used([&](std::size_t, std::size_t r) { ++seed_begin[r + 1]; });
        for (std::size_t r = 0; r < g; ++r)
            seed_begin[r + 1] += seed_begin[r];
        seeds.resize(seed_begin[g]);
        {
            Scratch<std::size_t> fill_held;
            std::vector<std::size_t>& fill = *fill_held;
            fill.assign(seed_begin.begin(), seed_begin.end() - 1);
            each_used([&](std::size_t b, std::size_t r) { seeds[fill[r]++] = b; });
        }

        Scratch<std::size_t> work_held;
        std::vector<std::size_t>& work = *work_held;
        for (std::size_t r = 0; r < g; ++r) {
            const std::size_t k = r / 64;
            const std::uint64_t bit = std::uint64_t{1} << (r % 64);
            work.assign(seeds.begin() + static_cast<std::ptrdiff_t>(seed_begin[r]),
                        seeds.begin() + static_cast<std::ptrdiff_t>(seed_begin[r + 1]));
            for (std::size_t b : work)
                in.row(b)[k] |= bit;
            while (!work.empty()) {
                const std::size_t b = work.back();
                work.pop_back();
                for (std::size_t e = pred_begin[b]; e < pred_begin[b + 1]; ++e) {
                    const std::size_t p = preds[e];
                    std::uint64_t& live = in.row(p)[k];
                    if ((live | def.row(p)[k]) & bit)
                        continue;
                    live |= bit;
                    work.push_back(p);
                }
            }
        }
    }

    // Registers already live on entry to the function are read before any write on some
    // path (a call's result operand, for one); they hold no value a loop could carry.
    const std::uint64_t* entry = in.row(0);
    auto cover = [&](std::size_t head, std::size_t back) {
        const std::uint64_t* live = in.row(block_of[head]);
        for (std::size_t k = 0; k < w; ++k) {
            for (std::uint64_t bits = live[k] & ~entry[k]; bits != 0; bits &= bits - 1) {
                std::size_t r = k * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                start[r] = std::min(start[r], head);
                end[r] = std::max(end[r], back);
            }
        }
    };
    for (const Jump& j : jumps) {
        if (!j.target) {
            for (std::size_t d : dests)
                if (d <= j.at)
                    cover(d, j.at);
        } else if (*j.target != kNone && *j.target <= j.at) {
            cover(*j.target, j.at);
        }
    }
}

// ---- Register reuse -----------------------------------------------------------------------

// Registers are kept in one word of bits, not in trees, while they fit one: nearly every
// function has that few, and a walk over a word's bits costs less than a descent.
constexpr std::size_t kWordRegisters = 64;

// Maximum of the live ranges' starts over a fixed row of registers, to find the first
// register at or after an index whose range starts at or after a position.
class StartTree {
public:
    static constexpr std::int64_t kOff = -1;

    explicit StartTree(const std::vector<std::size_t>& starts)
        : small_(starts.size() <= kWordRegisters) {
        if (small_) {
            // The values by index, and the bits of those not switched off.
            tree_.resize(starts.size());
            for (std::size_t i = 0; i < starts.size(); ++i) {
                tree_[i] = static_cast<std::int64_t>(starts[i]);
                on_ |= std::uint64_t{1} << i;
            }
            return;
        }
        size_ = 1;
        while (size_ < starts.size())
            size_ *= 2;
        tree_.assign(2 * size_, kOff);
        for (std::size_t i = 0; i < starts.size(); ++i)
            tree_[size_ + i] = static_cast<std::int64_t>(starts[i]);
        for (std::size_t i = size_; i-- > 1;)
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
    }
    void set(std::size_t i, std::int64_t value) {
        if (small_) {
            tree_[i] = value;
            const std::uint64_t bit = std::uint64_t{1} << i;
            on_ = value == kOff ? on_ & ~bit : on_ | bit;
            return;
        }
        i += size_;
        tree_[i] = value;
        for (i /= 2; i >= 1; i /= 2)
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
    }
    // First index >= from whose value is >= at_least, or kNone.
    std::size_t first(std::size_t from, std::size_t at_least) const {
        if (small_) {
            if (from >= kWordRegisters)
                return kNone;
            for (std::uint64_t bits = on_ & (~std::uint64_t{0} << from); bits != 0;
                 bits &= bits - 1) {
                const auto k = static_cast<std::size_t>(__builtin_ctzll(bits));
                if (tree_[k] >= static_cast<std::int64_t>(at_least))
                    return k;
            }
            return kNone;
        }
        if (from >= size_)
            return kNone;
        return descend(1, 0, size_, from, static_cast<std::int64_t>(at_least));
    }

private:
    std::size_t descend(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                        std::int64_t at_least) const {
        if (hi <= from || tree_[node] < at_least)
            return kNone;
        if (hi - lo == 1)
            return lo;
        std::size_t mid = (lo + hi) / 2;
        std::size_t got = descend(2 * node, lo, mid, from, at_least);
        return got != kNone ? got : descend(2 * node + 1, mid, hi, from, at_least);
    }

    bool small_;
    std::uint64_t on_ = 0;
    std::size_t size_ = 0;
    Scratch<std::int64_t> tree_held_;
    std::vector<std::int64_t>& tree_ = *tree_held_;
};

// The registers still present, for ranks.
class Present {
public:
    explicit Present(std::size_t n) : n_(n), small_(n <= kWordRegisters) {
        if (small_) {
            bits_ = n == kWordRegisters ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
            return;
        }
        // Counts by Fenwick tree, built in place from all ones.
        tree_.assign(n + 1, 0);
        for (std::size_t i = 1; i <= n; ++i) {
            tree_[i] += 1;
            if (const std::size_t up = i + (i & (~i + 1)); up <= n)
                tree_[up] += tree_[i];
        }
    }
    void remove(std::size_t i) {
        if (small_) {
            bits_ &= ~(std::uint64_t{1} << i);
            return;
        }
        for (++i; i <= n_; i += i & (~i + 1))
            tree_[i] -= 1;
    }
    // Present registers before index i.
    std::size_t rank(std::size_t i) const {
        if (small_)
            return static_cast<std::size_t>(__builtin_popcountll(
                i >= kWordRegisters ? bits_ : bits_ & ((std::uint64_t{1} << i) - 1)));
        int sum = 0;
        for (; i > 0; i -= i & (~i + 1))
            sum += tree_[i];
        return static_cast<std::size_t>(sum);
    }
    // Index of the present register of rank k (from 0).
    std::size_t at_rank(std::size_t k) const {
        if (small_) {
            std::uint64_t bits = bits_;
            for (; k > 0; --k)
                bits &= bits - 1;
            return static_cast<std::size_t>(__builtin_ctzll(bits));
        }
        std::size_t pos = 0;
        std::size_t step = 1;
        while (step * 2 <= n_)
            step *= 2;
        int left = static_cast<int>(k) + 1;
        for (; step > 0; step /= 2) {
            if (pos + step <= n_ && tree_[pos + step] < left) {
                pos += step;
                left -= tree_[pos];
            }
        }
        return pos;
    }

private:
    std::size_t n_;
    bool small_;
    std::uint64_t bits_ = 0;
    Scratch<int> tree_held_;
    std::vector<int>& tree_ = *tree_held_;
};

} // namespace

RegisterSlots read_registers(const Instruction& instruction) {
    RegisterSlots reads, writes;
    read_and_written(instruction, reads, writes);
    return reads;
}

std::size_t count_registers(std::span<const Instruction> instructions) {
    return Operands(instructions).size();
}

bool is_shared_destination(const Instruction& instruction, std::uint64_t a, std::uint64_t b) {
    RegisterSlots dests = instruction.destination_registers();
    return contains(dests, a) && contains(dests, b);
}

namespace {

// `ops` holds the list's operands, before and after.
tl::expected<void, UlvoError> reuse_in_place(std::vector<Instruction>& list, Operands& ops) {
    if (list.empty())
        return {};
    const std::size_t n = ops.size();
    if (n < 2)
        return {};

    Scratch<std::size_t> start_held(n, kNone), end_held(n, 0);
    std::vector<std::size_t>& start = *start_held;
    std::vector<std::size_t>& end = *end_held;
    if (!ops.spans(start, end)) {
        for (std::size_t p = 0; p < list.size(); ++p) {
            ops.each_named(p, [&](std::uint32_t r) {
                start[r] = std::min(start[r], p);
                end[r] = p;
            });
        }
    }
    cover_loops(list, ops, start, end);

    // Merged registers point at the register that took them over.
    Scratch<std::size_t> owner_held(n, 0);
    std::vector<std::size_t>& owner = *owner_held;
    for (std::size_t r = 0; r < n; ++r)
        owner[r] = r;
    auto find = [&](std::size_t r) {
        while (owner[r] != r) {
            owner[r] = owner[owner[r]];
            r = owner[r];
        }
        return r;
    };
    auto shared = [&](std::size_t at, std::size_t a, std::size_t b) {
        bool has_a = false, has_b = false;
        ops.each_written(at, [&](std::uint32_t w) {
            std::size_t r = find(w);
            has_a |= r == a;
            has_b |= r == b;
        });
        return has_a && has_b;
    };

    // Passes in ascending register order: each takes the next register and merges into it
    // every register, in ascending number, whose range starts after its range so far ends.
    StartTree starts(start);
    Present present(n);
    std::size_t count = n;
    bool merged = false;
    bool first_pass = true;
    std::uint64_t remembered = 0;
    std::size_t previous = 0;
    while (count >= 2) {
        std::size_t current;
        if (first_pass) {
            current = 0;
        } else if (merged) {
            // Numbers are dense ranks now.
            if (remembered + 1 >= count)
                break;
            current = present.at_rank(static_cast<std::size_t>(remembered) + 1);
        } else {
            // Nothing merged yet: the number remembered is the previous register's slot.
            if (previous + 1 >= n)
                break;
            current = previous + 1;
        }
        const std::uint64_t number = merged ? present.rank(current) : ops.slot(current);

        starts.set(current, StartTree::kOff);
        std::size_t reach = end[current];
        for (std::size_t from = 0;;) {
            std::size_t k = starts.first(from, reach);
            if (k == kNone)
                break;
            from = k + 1;
            if (start[k] == reach && shared(reach, current, k))
                continue;
            owner[k] = current;
            starts.set(k, StartTree::kOff);
            present.remove(k);
            --count;
            reach = end[k];
            merged = true;
        }
        end[current] = reach;
        starts.set(current, static_cast<std::int64_t>(start[current]));
        remembered = number;
        previous = current;
        first_pass = false;
    }

    if (count > kMaxRegisters)
        return tl::make_unexpected(UlvoError::RegisterOverflow(fmt::format("{} registers", count)));
    if (!merged)
        return {};
    // Each register's new number, the rank of the register that took it over, found once: the
    // registers still present are those that own themselves.
    Scratch<std::size_t> number_held(n, 0);
    std::vector<std::size_t>& number = *number_held;
    for (std::size_t r = 0, below = 0; r < n; ++r)
        if (owner[r] == r)
            number[r] = below++;
    for (std::size_t r = 0; r < n; ++r)
        number[r] = number[find(r)];
    ops.renumber(list, number, count);
    return {};
}

// One value of a register by position.
struct Value {
    std::size_t start;
    std::size_t end;
};

// Values of every register, by register index; false when the list holds a label.
bool values_of(const Operands& ops, std::size_t length, std::vector<std::vector<Value>>& values) {
    // Cleared, not made anew: a caller's spare lists keep their room, those beyond this
    // list's registers too, for the next list.
    if (values.size() < ops.size())
        values.resize(ops.size());
    for (std::size_t r = 0; r < ops.size(); ++r)
        values[r].clear();
    for (std::size_t p = 0; p < length; ++p) {
        const Operands::Op& op = ops[p];
        if (op.kind == InstructionKind::Dest)
            return false;
        auto reads = [&](std::uint32_t r) {
            for (unsigned bits = op.reads; bits != 0; bits &= bits - 1)
                if (op.reg[static_cast<std::size_t>(__builtin_ctz(bits))] == r)
                    return true;
            return false;
        };
        ops.each_written(p, [&](std::uint32_t d) {
            auto& v = values[d];
            if (reads(d) && !v.empty())
                v.back().end = p;
            else
                v.push_back({p, p});
        });
        ops.each_read(p, [&](std::uint32_t s) {
            auto& v = values[s];
            if (v.empty())
                v.push_back({p, p});
            else
                v.back().end = p;
        });
    }
    return true;
}

UlvoError loops_not_implemented() {
    return UlvoError::NotImplemented("optimization of loops not implemented");
}

} // namespace

tl::expected<ScopeTable, UlvoError> register_scopes(std::span<const Instruction> instructions) {
    const Operands ops(instructions);
    std::vector<std::vector<Value>> values;
    if (!values_of(ops, instructions.size(), values))
        return tl::make_unexpected(loops_not_implemented());
    ScopeTable table;
    for (std::size_t r = 0; r < ops.size(); ++r) {
        auto& entries = table[ops.slot(r)];
        for (const Value& v : values[r])
            entries.push_back({{v.start, v.end}, instructions[v.start]});
    }
    return table;
}

namespace {

void fold_in_place(std::vector<Instruction>& list, Operands& ops) {
    // Values are followed only in a list without labels.
    if (!ops.dests().empty())
        return;
    Scratch<std::vector<Value>> values_held;
    std::vector<std::vector<Value>>& values = *values_held;
    if (!values_of(ops, list.size(), values))
        return;

    // Positions that name each register, ascending; folds add the positions they redirect.
    Scratch<std::vector<std::size_t>> named_held;
    std::vector<std::vector<std::size_t>>& named = *named_held;
    if (named.size() < ops.size())
        named.resize(ops.size());
    for (std::size_t r = 0; r < ops.size(); ++r)
        named[r].clear();
    for (std::size_t p = 0; p < list.size(); ++p) {
        ops.each_named(p, [&](std::uint32_t r) {
            auto& v = named[r];
            if (v.empty() || v.back() != p)
                v.push_back(p);
        });
    }

    for (std::size_t x = 0; x < ops.size(); ++x) {
        const std::uint64_t copied = ops.slot(x);
        for (const Value& value : values[x]) {
            const std::size_t at = value.end;
            Instruction& mover = list[at];
            if (mover.kind() != InstructionKind::Copy && mover.kind() != InstructionKind::Swap)
                continue;
            const auto& target_reg = mover.registers()[0];
            const auto& source_reg = mover.registers()[1];
            if (!target_reg.alloc() || source_reg.alloc() != copied ||
                *target_reg.alloc() == copied)
                continue;
            const std::uint64_t target = *target_reg.alloc();
            auto& target_named = named[ops.index(target)];

            // The target's previous value is last used at its last mention before the move;
            // nothing below that may be redirected into it.
            auto below = std::lower_bound(target_named.begin(), target_named.end(), at);
            const std::size_t bound = below == target_named.begin() ? 0 : *(below - 1);

            const auto& x_named = named[x];
            auto it = std::lower_bound(x_named.begin(), x_named.end(), at);
            while (it != x_named.begin()) {
                const std::size_t i = *--it;
                if (i < bound)
                    break;
                Instruction& producer = list[i];
                RegisterSlots reads = read_registers(producer);
                const bool reads_copied = contains(reads, copied);
                if (is_shared_destination(producer, copied, target))
                    break;
                if (contains(producer.destination_registers(), copied)) {
                    Instruction redirected = producer;
                    redirected.replace_destination(copied, target);
                    // An operand both read and written must keep what it reads.
                    if (occurrences(read_registers(redirected), copied) !=
                        occurrences(reads, copied))
                        break;
                    producer = std::move(redirected);
                    ops.update(i, producer);
                    target_named.insert(
                        std::lower_bound(target_named.begin(), target_named.end(), i), i);
                    OperandRegister t = list[at].registers()[0];
                    list[at] = list[at].kind() == InstructionKind::Copy ? Instruction::Copy(t, t)
                                                                        : Instruction::Swap(t, t);
                    ops.update(at, list[at]);
                }
                if (reads_copied)
                    break;
            }
        }
    }
}

// Whether anything was removed, from a list without labels.
bool remove_unused_in_place(std::vector<Instruction>& list, Operands& ops) {
    const std::size_t n = list.size();

    // Every (instruction, register) mention, chained per register in list order.
    struct Mention {
        std::size_t at;
        std::uint32_t reg;
        bool reads;
        bool writes;
        std::size_t prev = kNone, next = kNone;
    };
    Scratch<Mention> mentions_held;
    std::vector<Mention>& mentions = *mentions_held;
    Scratch<std::size_t> first_of_held(n + 1, 0), last_held(ops.size(), kNone);
    std::vector<std::size_t>& first_of = *first_of_held;
    std::vector<std::size_t>& last = *last_held;
    for (std::size_t p = 0; p < n; ++p) {
        first_of[p] = mentions.size();
        auto add = [&](std::uint32_t r, bool reads, bool writes) {
            for (std::size_t m = first_of[p]; m < mentions.size(); ++m) {
                if (mentions[m].reg == r) {
                    mentions[m].reads |= reads;
                    mentions[m].writes |= writes;
                    return;
                }
            }
            Mention m{p, r, reads, writes};
            m.prev = last[r];
            if (last[r] != kNone)
                mentions[last[r]].next = mentions.size();
            last[r] = mentions.size();
            mentions.push_back(m);
        };
        ops.each_read(p, [&](std::uint32_t r) { add(r, true, false); });
        ops.each_written(p, [&](std::uint32_t r) { add(r, false, true); });
    }
    first_of[n] = mentions.size();

    Scratch<char> removed_held(n, 0);
    std::vector<char>& removed = *removed_held;
    // Pure, writes something, and every written value is overwritten or never read.
    auto removable = [&](std::size_t p) {
        if (ops[p].writes == 0 || has_side_effect(ops[p].kind))
            return false;
        for (std::size_t m = first_of[p]; m < first_of[p + 1]; ++m) {
            if (!mentions[m].writes)
                continue;
            std::size_t next = mentions[m].next;
            if (next != kNone && mentions[next].reads)
                return false;
        }
        return true;
    };
    Scratch<std::size_t> work_held;
    std::vector<std::size_t>& work = *work_held;
    for (std::size_t p = n; p-- > 0;)
        if (removable(p))
            work.push_back(p);
    while (!work.empty()) {
        std::size_t p = work.back();
        work.pop_back();
        if (removed[p] || !removable(p))
            continue;
        removed[p] = 1;
        for (std::size_t m = first_of[p]; m < first_of[p + 1]; ++m) {
            Mention& me = mentions[m];
            if (me.prev != kNone)
                mentions[me.prev].next = me.next;
            if (me.next != kNone)
                mentions[me.next].prev = me.prev;
            // The previous writer may have lost its last reader.
            if (me.reads && me.prev != kNone && mentions[me.prev].writes)
                work.push_back(mentions[me.prev].at);
        }
    }

    std::size_t kept = 0;
    for (std::size_t p = 0; p < n; ++p)
        if (!removed[p]) {
            if (kept != p) {
                list[kept] = std::move(list[p]);
                ops.move(kept, p);
            }
            ++kept;
        }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
    ops.truncate(kept);
    return kept < n;
}

void label_positions(const std::vector<Instruction>& list, std::vector<std::size_t>& out) {
    for (std::size_t p = 0; p < list.size(); ++p)
        if (list[p].kind() == InstructionKind::Dest)
            out.push_back(p);
}

void remove_disposable_in_place(std::vector<Instruction>& current, Operands& ops) {
    const std::size_t length = current.size();
    const std::vector<std::size_t>& old_labels = ops.dests();

    auto keep = [&](std::size_t kept, std::size_t i) {
        if (kept != i) {
            current[kept] = std::move(current[i]);
            ops.move(kept, i);
        }
    };
    auto cut = [&](std::size_t kept) {
        current.erase(current.begin() + static_cast<std::ptrdiff_t>(kept), current.end());
        ops.truncate(kept);
    };
    // Each round deletes the self-moves and then the pairs of negations, in one walk. Labels
    // are never deleted, and unread values are only looked for in a list without them.
    do {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < current.size(); ++i) {
            if (is_self_move(current[i]))
                continue;
            // Adjacent in-place negations of one register cancel; a pair whose target differs
            // from its source is kept, since the target would never receive the negation.
            if (is_in_place_not(current[i])) {
                std::size_t next = i + 1;
                while (next < current.size() && is_self_move(current[next]))
                    ++next;
                if (next < current.size() && is_in_place_not(current[next]) &&
                    same_register(current[i].registers()[0], current[next].registers()[0])) {
                    i = next;
                    continue;
                }
            }
            keep(kept++, i);
        }
        cut(kept);
    } while (old_labels.empty() && remove_unused_in_place(current, ops));

    // Positions move only when something was deleted.
    if (old_labels.empty() || current.size() == length)
        return;
    Scratch<std::size_t> new_held;
    std::vector<std::size_t>& new_labels = *new_held;
    label_positions(current, new_labels);
    for (std::size_t j = 0; j < current.size(); ++j) {
        if (!is_jump(current[j]))
            continue;
        const OperandRegister& target = current[j].registers()[0];
        for (std::size_t k = j + 1; k-- > 0;) {
            Instruction& load = current[k];
            if (load.kind() != InstructionKind::LoadPtr || !load.ptr().is_identifier() ||
                !same_register(load.registers()[0], target))
                continue;
            auto old = std::find(old_labels.begin(), old_labels.end(), load.ptr().number());
            if (old == old_labels.end())
                continue;
            load.ptr() =
                Ptr::Identifier(new_labels[static_cast<std::size_t>(old - old_labels.begin())]);
            break;
        }
    }
}

} // namespace

tl::expected<std::vector<Instruction>, UlvoError>
reuse_registers(std::span<const Instruction> instructions) {
    std::vector<Instruction> list(instructions.begin(), instructions.end());
    Operands ops(list);
    auto done = reuse_in_place(list, ops);
    if (!done)
        return tl::make_unexpected(std::move(done.error()));
    return list;
}

std::vector<Instruction> replace_copied_destinations(std::span<const Instruction> instructions) {
    std::vector<Instruction> list(instructions.begin(), instructions.end());
    Operands ops(list);
    fold_in_place(list, ops);
    return list;
}

std::vector<Instruction> remove_unused_registers(std::span<const Instruction> instructions) {
    std::vector<Instruction> list(instructions.begin(), instructions.end());
    if (std::any_of(list.begin(), list.end(),
                    [](const Instruction& i) { return i.kind() == InstructionKind::Dest; }))
        return list;
    Operands ops(list);
    remove_unused_in_place(list, ops);
    return list;
}

std::vector<Instruction> remove_disposable_instructions(std::span<const Instruction> instructions) {
    std::vector<Instruction> list(instructions.begin(), instructions.end());
    Operands ops(list);
    remove_disposable_in_place(list, ops);
    return list;
}

tl::expected<void, UlvoError> optimize_in_place(std::vector<Instruction>& list,
                                                std::uint8_t level) {
    if (level == 0) {
        std::size_t count = count_registers(list);
        if (count > kMaxRegisters)
            return tl::make_unexpected(
                UlvoError::RegisterOverflow(fmt::format("{} registers", count)));
        return {};
    }
    // The operands are found once; each pass keeps them in step with the list.
    Operands ops(list);
    auto done = reuse_in_place(list, ops);
    if (!done || level == 1)
        return done;
    fold_in_place(list, ops);
    remove_disposable_in_place(list, ops);
    return {};
}

} // namespace ulvo::codegen
