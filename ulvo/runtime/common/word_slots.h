#pragma once

// The memory registers of a running call, for the generations whose registers are shared
// values: a slot holds a register, or a small value (a bool, number or pointer) in place as a
// word of a kind, with no heap block and no count of holders. A word is nobody else's, so it
// may change in place. The first read of a word slot as a register makes the word's register
// (`Box::box`) and keeps it there in place of the word, so generic paths see what they always
// did; the next word written to the slot drops it again.
//
// `Box` names the kinds of word, `Box::Kind`, a kind no word has, `Box::kRegister`, and makes
// the register of a word: `static Ptr box(Kind, uint64_t)`. A Box may instead fill one in place,
// `static void fill(Ptr&, Kind, uint64_t)`: the slot then keeps a made register as a spare while
// it holds words again and nothing else holds it, and the next box fills it. A Box that reads the
// word of a register of one of its kinds, `static Kind read(const Ptr&, uint64_t&)`
// (`Box::kRegister` for none), lets `read` give that word too.
//
// A Box may also name a type of value too wide for a word, `Box::Wide`, with
// `static Ptr box_wide(const Wide&)`: such a value is then held in place in its slot too, so
// that writing one needs no heap block. It is no word: the slot reads as one that holds no
// register (`word`, `value_as` and `read` give nothing, `held_register` a null one), so the
// word paths pay nothing for it, and a read as a register boxes it as it does a word.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulvo::runtime::common {

namespace word_slots_detail {
struct NoWide {};
template <class Box> struct WideOf {
    using type = NoWide;
};
template <class Box>
requires requires { typename Box::Wide; }
struct WideOf<Box> {
    using type = typename Box::Wide;
};
} // namespace word_slots_detail

template <class Ptr, class Box> class WordSlots {
    // Whether a made register stays as a spare for the next box.
    static constexpr bool kSpare = requires(Ptr & p, typename Box::Kind k) { Box::fill(p, k, 0); };
    // Whether a wide value is held in place.
    static constexpr bool kHasWide = requires(const typename Box::Wide& v) { Box::box_wide(v); };

public:
    using Kind = typename Box::Kind;
    // A word and its kind.
    struct Word {
        uint64_t value;
        Kind kind;
    };

    using Wide = typename word_slots_detail::WideOf<Box>::type;

    // The register, or else the word, or else the wide value: no register, and a word value
    // of kWideHeld beside the kind of none.
    struct Entry {
        Ptr reg;
        Word word{0, Box::kRegister};
        [[no_unique_address]] Wide wide{};
    };
    // The room of a set of slots, which a pool may keep between uses.
    using Room = std::vector<Entry>;

    WordSlots() = default;
    explicit WordSlots(std::size_t room) { store_.v.reserve(room); }
    WordSlots(const WordSlots&) = default;
    WordSlots& operator=(const WordSlots&) = default;
    // What is moved from is left empty.
    WordSlots(WordSlots&& o) noexcept
        : store_(std::move(o.store_)), size_(std::exchange(o.size_, 0)) {}
    WordSlots& operator=(WordSlots&& o) noexcept {
        if (this != &o) {
            store_.v = std::move(o.store_.v);
            size_ = std::exchange(o.size_, 0);
            o.store_.v.clear();
        }
        return *this;
    }
    ~WordSlots() = default;

    // The slot's word, or null when it holds a register or nothing.
    [[gnu::always_inline]] const Word* word(uint8_t slot) const {
        if (slot < size_ && store_.v[slot].word.kind != kRegister) [[likely]] {
            return &store_.v[slot].word;
        }
        return nullptr;
    }
    // The value of the slot's word when it holds one of this kind (never `Box::kRegister`), or
    // null. A value written through it leaves the slot as `set_word` of that kind would.
    [[gnu::always_inline]] uint64_t* value_as(uint8_t slot, Kind kind) {
        if (slot < size_ && store_.v[slot].word.kind == kind) [[likely]] {
            return &store_.v[slot].word.value;
        }
        return nullptr;
    }
    // The kind of the slot's word, in place or read from its register; `Box::kRegister` for
    // none.
    [[gnu::always_inline]] Kind read(uint8_t slot, uint64_t& w) const {
        if (slot >= size_) {
            return kRegister;
        }
        const Entry& e = store_.v[slot];
        if (e.word.kind != kRegister) [[likely]] {
            w = e.word.value;
            return e.word.kind;
        }
        if constexpr (requires { Box::read(e.reg, w); }) {
            return e.reg ? Box::read(e.reg, w) : kRegister;
        } else {
            return kRegister;
        }
    }
    // The slot's register when it holds one in place of a word, or null; never makes one.
    [[gnu::always_inline]] const Ptr* held_register(uint8_t slot) const {
        if (slot < size_ && store_.v[slot].word.kind == kRegister) [[likely]] {
            return &store_.v[slot].reg;
        }
        return nullptr;
    }
    // The slot's register, made from its word the first time.
    [[gnu::always_inline]] const Ptr& get(uint8_t slot) const {
        if (slot >= size_) [[unlikely]] {
            return kNone;
        }
        Entry& e = store_.v[slot];
        if (e.word.kind != kRegister) [[unlikely]] {
            box(e);
        } else if constexpr (kHasWide) {
            if (!e.reg && e.word.value == kWideHeld) [[unlikely]] {
                box(e);
            }
        }
        return e.reg;
    }
    // The slot's wide value when it holds one in place, or null.
    [[gnu::always_inline]] const Wide* wide(uint8_t slot) const {
        if (slot < size_ && is_wide(store_.v[slot])) {
            return &store_.v[slot].wide;
        }
        return nullptr;
    }
    // A wide value into the slot in place, whatever it held.
    template <class V = Wide>
    requires kHasWide [[gnu::always_inline]] void set_wide(uint8_t slot, const V& value) {
        Entry& e = at(slot);
        if (e.reg) [[unlikely]] {
            drop_register(e);
        }
        e.word = Word{kWideHeld, kRegister};
        e.wide = value;
    }
    [[gnu::always_inline]] void set(uint8_t slot, Ptr value) {
        Entry& e = at(slot);
        e.word.kind = kRegister;
        clear_wide(e);
        e.reg = std::move(value);
    }
    // Puts value in the slot and gives back the register it held (none for a word).
    [[gnu::always_inline]] Ptr exchange(uint8_t slot, Ptr value) {
        Entry& e = at(slot);
        if constexpr (kSpare) {
            if (e.word.kind != kRegister) {
                e.reg.reset();
            }
        }
        e.word.kind = kRegister;
        clear_wide(e);
        return std::exchange(e.reg, std::move(value));
    }
    [[gnu::always_inline]] void set_word(uint8_t slot, Kind kind, uint64_t value) {
        if constexpr (kSpare) {
            Entry& e = at(slot);
            if (e.word.kind != kind) [[unlikely]] {
                if (e.reg) {
                    settle(e, kind);
                } else {
                    e.word.kind = kind;
                }
            }
            e.word.value = value;
            return;
        }
        if (slot >= size_) [[unlikely]] {
            take_room(slot);
        }
        if (slot < size_) [[likely]] {
            Entry& e = store_.v[slot];
            if (!e.reg) [[likely]] {
                e.word = Word{value, kind};
                return;
            }
        }
        put_word(slot, kind, value);
    }
    // Whether set_word of the kind into the slot would be done inline: the slot is there and
    // holds nothing that must be let go first.
    [[gnu::always_inline]] bool settable_inline(uint8_t slot, Kind kind) const {
        if (slot >= size_) [[unlikely]] {
            return false;
        }
        const Entry& e = store_.v[slot];
        if constexpr (kSpare) {
            return e.word.kind == kind || !e.reg;
        } else {
            return !e.reg;
        }
    }
    // set_word where it is done inline, with no call a caller's quick path would pay for:
    // false, with nothing changed, elsewhere.
    [[gnu::always_inline]] bool set_word_inline(uint8_t slot, Kind kind, uint64_t value) {
        if (!settable_inline(slot, kind)) [[unlikely]] {
            return false;
        }
        store_.v[slot].word = Word{value, kind};
        return true;
    }
    void unset(uint8_t slot) {
        if (slot < size_) {
            store_.v[slot].word.kind = kRegister;
            clear_wide(store_.v[slot]);
            store_.v[slot].reg.reset();
        }
    }
    void swap(WordSlots& o) noexcept {
        store_.v.swap(o.store_.v);
        std::swap(size_, o.size_);
    }
    // Every slot empty; the room stays, and so do the slots in use, so that filling the same
    // slots again writes in place while a walk over them sees no more than were written.
    void clear() noexcept {
        for (std::size_t i = 0; i < size_; ++i) {
            store_.v[i].reg.reset();
            store_.v[i].word.kind = kRegister;
            clear_wide(store_.v[i]);
        }
    }
    // The empty slots a pool lends, for slots that hold nothing and have no room of their own:
    // the room, of which none is in use yet, so that a walk over the slots in use sees only
    // those written since.
    template <class Pool> void lend_from(Pool& pool) {
        pool.lend(store_.v);
        size_ = 0;
    }
    // The same with every slot of the room in use, empty, for slots written anywhere in place
    // (a routine's memory), where a walk over them comes only at the end.
    template <class Pool> void lend_all_from(Pool& pool) {
        pool.lend(store_.v);
        size_ = store_.v.size();
    }
    // The slots emptied and handed to the pool; `take`, given, is shown each register a slot
    // holds before it goes, and may take it.
    template <class Pool> void give_to(Pool& pool) {
        give_to(pool, [](Ptr&) {});
    }
    template <class Pool, class Take> void give_to(Pool& pool, Take&& take) {
        for (std::size_t i = 0; i < size_; ++i) {
            Entry& e = store_.v[i];
            if (e.word.kind == kRegister && e.reg) {
                take(e.reg);
            }
            e.reg.reset();
            e.word.kind = kRegister;
            clear_wide(e);
        }
        pool.give(store_.v);
        size_ = 0;
    }

    // One past the highest slot that can hold a value: every later one is empty.
    std::size_t slots() const noexcept { return size_; }
    // Whether the slot holds a word or a register.
    [[gnu::always_inline]] bool present(uint8_t slot) const {
        return slot < size_ && (store_.v[slot].word.kind != kRegister || store_.v[slot].reg ||
                                is_wide(store_.v[slot]));
    }
    // Present registers, words among them.
    std::size_t count() const noexcept {
        std::size_t n = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            const Entry& e = store_.v[i];
            n += e.word.kind != kRegister || e.reg || is_wide(e) ? 1 : 0;
        }
        return n;
    }

private:
    static constexpr Kind kRegister = Box::kRegister;

    // The word value that marks a wide value held, where the kind is none and no register
    // is held; a register written or let go leaves it off.
    static constexpr uint64_t kWideHeld = 1;
    [[gnu::always_inline]] static bool is_wide(const Entry& e) {
        if constexpr (kHasWide) {
            return e.word.kind == kRegister && !e.reg && e.word.value == kWideHeld;
        } else {
            return false;
        }
    }
    [[gnu::always_inline]] static void clear_wide(Entry& e) {
        if constexpr (kHasWide) {
            e.word.value = 0;
        }
    }
    // The register a wide value replaces, out of the way of the common write.
    [[gnu::noinline]] static void drop_register(Entry& e) { e.reg.reset(); }

    [[gnu::always_inline]] Entry& at(uint8_t slot) {
        if (slot >= size_) [[unlikely]] {
            take_room(slot);
            if (slot >= size_) {
                grow(slot);
            }
        }
        return store_.v[slot];
    }
    // The slots up to this one in use where the room has it already, as a set cleared for
    // refilling keeps it: those past size_ are empty.
    [[gnu::always_inline]] void take_room(uint8_t slot) {
        if (slot < store_.v.size()) {
            size_ = std::size_t{slot} + 1;
        }
    }
    // Room up to the slot, out of the way of the common write.
    [[gnu::noinline]] void grow(uint8_t slot) {
        if (slot >= store_.v.size()) {
            store_.v.resize(std::size_t{slot} + 1);
        }
        size_ = std::size_t{slot} + 1;
    }
    // A word into a slot to be made or one that holds a register, out of the way of the
    // common write, which then needs nothing kept across a call.
    [[gnu::noinline]] void put_word(uint8_t slot, Kind kind, uint64_t value) {
        Entry& e = at(slot);
        e.reg.reset();
        e.word = Word{value, kind};
    }
    // The slot with a register about to hold words of the kind: a spare of another kind, or a
    // register that something else holds, is let go; a register of the kind that only the slot
    // holds stays as the spare.
    [[gnu::noinline]] static void settle(Entry& e, Kind kind) {
        uint64_t w = 0;
        if (e.word.kind != kRegister || e.reg.use_count() != 1 || Box::read(e.reg, w) != kind) {
            e.reg.reset();
        }
        e.word.kind = kind;
    }
    [[gnu::noinline]] static void box(Entry& e) {
        if (is_wide(e)) {
            if constexpr (kHasWide) {
                e.reg = Box::box_wide(e.wide);
                e.word.value = 0;
                return;
            }
        } else if constexpr (kSpare) {
            Box::fill(e.reg, e.word.kind, e.word.value);
        } else {
            e.reg = Box::box(e.word.kind, e.word.value);
        }
        e.word.kind = kRegister;
    }

    static inline const Ptr kNone{};

    // The room, whose end is a test alone where it has none: most sets end given back to a
    // pool or moved from, as every call's do.
    struct Store {
        union {
            std::vector<Entry> v;
        };
        Store() : v() {}
        Store(const Store& o) : v(o.v) {}
        Store(Store&& o) noexcept : v(std::move(o.v)) {}
        Store& operator=(const Store& o) {
            v = o.v;
            return *this;
        }
        Store& operator=(Store&& o) noexcept {
            v = std::move(o.v);
            return *this;
        }
        // A vector with no room holds nothing to let go.
        ~Store() {
            if (v.capacity() != 0) [[unlikely]] {
                drop();
            }
        }
        [[gnu::noinline]] void drop() noexcept { v.~vector(); }
    };

    // Mutable: a read as a register may box a word, which reads the same.
    mutable Store store_;
    // One past the last slot in use, at hand for the check of every access; every entry from
    // here to the end of store_.v is empty.
    std::size_t size_ = 0;
};

} // namespace ulvo::runtime::common
