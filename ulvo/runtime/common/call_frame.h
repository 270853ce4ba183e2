#pragma once

// Call frames and the call stack whose text is the trace every raised exception carries.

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
        o.depth_ = 0;
        o.live_ = nullptr;
        o.retop();
    }
    CallStack& operator=(const CallStack& o) {
        o.settle();
        frames_ = o.frames_;
        sources_.clear();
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
    // The mark the loop named, into the top frame.
    void settle() const {
        if (live_ != nullptr) {
            top_->at = *live_;
        }
    }
    // Before a frame is pushed over the top one, which keeps its mark.
    void cover() {
        settle();
        live_ = nullptr;
    }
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

    std::vector<CallFrame> frames_;
    // What each kept frame's texts were last written from, where a source named them; null
    // for a frame written otherwise.
    std::vector<const void*> sources_;
    std::size_t depth_ = 0;
    CallFrame* top_ = nullptr;
    // The top frame's mark where the loop left it, not yet in the frame; null for none.
    const FrameMark* live_ = nullptr;
};

} // namespace ulvo::runtime
