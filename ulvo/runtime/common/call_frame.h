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

struct CallFrame {
    std::string scope;
    std::string label;
    uint64_t point = 0;
    // The instruction being run in this frame, once the loop has reached one. The frame keeps
    // the instruction; its text is made only when a trace is.
    const Instruction* instruct = nullptr;
    uint64_t line = 0;

    static CallFrame root() { return CallFrame{"runtime", "root", 0, nullptr, 0}; }
    bool is_root() const { return scope == "runtime" && label == "root"; }

    // "%v.%v()" of scope and label; " [%#x]" of the point unless root; then
    // " ... [%#x: %v]" of the line and the instruction's text once one runs.
    std::string text(const OpcodeTable& ops) const;
};

class CallStack {
public:
    static constexpr std::size_t kMaxDepth = 1024;

    // Refused (false) when kMaxDepth frames are already there.
    bool push(CallFrame frame);
    // The same for a frame of these texts, written into a frame an earlier call left.
    bool push(std::string_view scope, std::string_view label, uint64_t point);
    // Removes the top frame, if any.
    void pop() {
        if (depth_ > 0) {
            --depth_;
        }
    }
    // The top frame now runs the instruction at `line`.
    void inject(uint64_t line, const Instruction& ins) {
        CallFrame& top = frames_[depth_ - 1];
        top.line = line;
        top.instruct = &ins;
    }

    std::size_t size() const { return depth_; }
    bool empty() const { return depth_ == 0; }
    const CallFrame& top() const { return frames_[depth_ - 1]; }
    std::span<const CallFrame> frames() const { return {frames_.data(), depth_}; }

    // One text per frame, outermost first; with an artifact name, every "$artifact" in a
    // frame's text becomes that name.
    std::vector<std::string> trace(const OpcodeTable& ops,
                                   std::optional<std::string_view> artifact = std::nullopt) const;

private:
    // The first depth_ are the stack; the ones after are kept for the next pushes, so that a
    // call writes its frame's texts into strings that exist already.
    std::vector<CallFrame> frames_;
    std::size_t depth_ = 0;
};

} // namespace ulvo::runtime
