#pragma once

// Call frames and the call stack whose text is the trace every raised exception carries.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ulvo/runtime/common/instruction.h"

namespace ulvo::runtime {

// The instruction being run in a frame and its line, once the loop has reached one. The frame
// keeps the instruction; its text is made only when a trace is. A bound routine holds one for
// each of its steps, which the loop names to the stack.
struct FrameMark {
    const Instruction* instruct = nullptr;
    uint64_t line = 0;
};

struct CallFrame {
    std::string scope;
    std::string label;
    uint64_t point = 0;
    FrameMark at;

    static CallFrame root() { return CallFrame{"runtime", "root", 0, {}}; }
    bool is_root() const { return scope == "runtime" && label == "root"; }

    // "%v.%v()" of scope and label; " [%#x]" of the point unless root; then
    // " ... [%#x: %v]" of the line and the instruction's text once one runs.
    std::string text(const OpcodeTable& ops) const;
};

// Writes a frame's texts from the source its push named.
using FrameNamer = void (*)(const void* source, CallFrame& frame);

class CallStack {
public:
    static constexpr std::size_t kMaxDepth = 1024;

    CallStack() = default;
    // A copy or a moved-to stack compares its kept texts again: the sources are its owner's.
    CallStack(const CallStack& o) : frames_((o.settle(), o.frames_)), depth_(o.depth_) { retop(); }
    CallStack(CallStack&& o) noexcept
        : frames_((o.settle(), std::move(o.frames_))), depth_(o.depth_) {
        retop();
        o.sources_.clear();
        o.namers_.clear();
        o.depth_ = 0;
        o.live_ = nullptr;
        o.retop();
    }
    CallStack& operator=(const CallStack& o) {
        o.settle();
        frames_ = o.frames_;
        sources_.clear();
        namers_.clear();
        unnamed_from_ = kNamed;
        depth_ = o.depth_;
        live_ = nullptr;
        retop();
        return *this;
    }
    CallStack& operator=(CallStack&& o) noexcept {
        o.settle();
        frames_ = std::move(o.frames_);
        sources_.clear();
        o.sources_.clear();
        namers_.clear();
        o.namers_.clear();
        unnamed_from_ = kNamed;
        depth_ = o.depth_;
        live_ = nullptr;
        retop();
        o.depth_ = 0;
        o.live_ = nullptr;
        o.retop();
        return *this;
    }

    // Refused (false) when kMaxDepth frames are already there.
    bool push(CallFrame frame);
    // The same for a frame of these texts, written into a frame an earlier call left.
    bool push(std::string_view scope, std::string_view label, uint64_t point);
    // The same, for texts the caller names by a non-null `source` that stands for the same
    // texts for the stack's life: a kept frame written from that source is taken as it is.
    bool push(std::string_view scope, std::string_view label, uint64_t point, const void* source) {
        return push_kept(point, source) || push_from(scope, label, point, source);
    }
    // The kept frame written from `source`, taken as it is, where there is one at the next
    // depth; false, with nothing pushed, elsewhere. A caller whose texts take work to make asks
    // this first.
    bool push_kept(uint64_t point, const void* source) {
        if (source != nullptr && depth_ < sources_.size() && sources_[depth_] == source)
            [[likely]] {
            take_kept(point);
            return true;
        }
        return false;
    }
    // The same for a frame whose texts `namer` writes from `source` only when they are read (a
    // trace, top(), frames() or a copy of the stack), so that a call whose frame no one reads
    // writes no text; `source`, not null, lives while the frame is on the stack.
    bool push(uint64_t point, const void* source, FrameNamer namer) {
        // The frames never outnumber kMaxDepth, nor the namers the frames.
        if (depth_ < namers_.size()) [[likely]] {
            if (const Namer& k = namers_[depth_]; k.source == source && k.name == namer) {
                // Still waiting to be named from the same source, as a method called over and
                // over leaves it.
                unnamed_from_ = std::min(unnamed_from_, depth_);
                take_kept(point);
                return true;
            }
            cover();
            if (depth_ < sources_.size()) {
                sources_[depth_] = nullptr;
            }
            namers_[depth_] = {source, namer};
            unnamed_from_ = std::min(unnamed_from_, depth_);
            CallFrame& f = frames_[depth_];
            f.point = point;
            f.at = {};
            ++depth_;
            retop();
            return true;
        }
        return push_unnamed(point, source, namer);
    }
    // Removes the top frame, if any.
    void pop() {
        if (depth_ > 0) {
            --depth_;
            live_ = nullptr;
            retop();
        }
    }
    // The top frame now runs the instruction at `line`.
    void inject(uint64_t line, const Instruction& ins) {
        live_ = nullptr;
        top_->at = FrameMark{&ins, line};
    }
    // The same for a mark that stays where it is while it marks the top frame, as a bound
    // routine's steps do while the routine runs: the frame reads it when it is looked at, copied
    // or pushed over, and forgets it when popped. The loop marks the frame on every instruction.
    void inject(const FrameMark& m) { live_ = &m; }

    std::size_t size() const { return depth_; }
    bool empty() const { return depth_ == 0; }
    const CallFrame& top() const {
        settle();
        return frames_[depth_ - 1];
    }
    std::span<const CallFrame> frames() const {
        settle();
        return {frames_.data(), depth_};
    }

    // One text per frame, outermost first; with an artifact name, every "$artifact" in a
    // frame's text becomes that name.
    std::vector<std::string> trace(const OpcodeTable& ops,
                                   std::optional<std::string_view> artifact = std::nullopt) const;

private:
    // The first depth_ are the stack; the ones after are kept for the next pushes, so that a
    // call writes its frame's texts into strings that exist already.
    // After every change of depth_ or frames_.
    void retop() { top_ = depth_ > 0 ? &frames_[depth_ - 1] : nullptr; }
    // The mark the loop named, into the top frame, and the texts of frames pushed unnamed.
    void settle() const {
        mark();
        if (unnamed_from_ != kNamed) {
            name();
        }
    }
    void mark() const {
        if (live_ != nullptr) {
            top_->at = *live_;
        }
    }
    void name() const;
    // Before a frame is pushed over the top one, which keeps its mark (and waits for its texts).
    void cover() {
        mark();
        live_ = nullptr;
    }
    bool push_unnamed(uint64_t point, const void* source, FrameNamer namer);
    // Makes the kept frame past the top, whose texts are already right, the top for a call at
    // `point`.
    void take_kept(uint64_t point) {
        cover();
        CallFrame& f = frames_[depth_];
        f.point = point;
        f.at = {};
        ++depth_;
        retop();
    }
    bool push_from(std::string_view scope, std::string_view label, uint64_t point,
                   const void* source);

    // Written in place by name() when a frame is read.
    mutable std::vector<CallFrame> frames_;
    // What each kept frame's texts were last written from, where a source named them; null
    // for a frame written otherwise.
    std::vector<const void*> sources_;
    // Where a frame was pushed unnamed, what names it, until its texts are written; a frame
    // pushed otherwise at that depth clears it.
    struct Namer {
        const void* source = nullptr;
        FrameNamer name = nullptr;
    };
    mutable std::vector<Namer> namers_;
    // No frame below this depth waits for its texts (kNamed: none does); one at or above it,
    // if still on the stack, may.
    static constexpr std::size_t kNamed = ~std::size_t{0};
    mutable std::size_t unnamed_from_ = kNamed;
    std::size_t depth_ = 0;
    CallFrame* top_ = nullptr;
    // The top frame's mark where the loop left it, not yet in the frame; null for none.
    const FrameMark* live_ = nullptr;
};

} // namespace ulvo::runtime
