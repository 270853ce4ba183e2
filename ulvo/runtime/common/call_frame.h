#pragma once

// Call frames and the call stack whose text is the trace every raised exception carries.

#include <cstdint>
#include <optional>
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
    // Removes the top frame, if any.
    void pop();
    // The top frame now runs the instruction at `line`.
    void inject(uint64_t line, const Instruction& ins) {
        CallFrame& top = frames_.back();
        top.line = line;
        top.instruct = &ins;
    }

    std::size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }
    const CallFrame& top() const { return frames_.back(); }
    const std::vector<CallFrame>& frames() const { return frames_; }

    // One text per frame, outermost first; with an artifact name, every "$artifact" in a
    // frame's text becomes that name.
    std::vector<std::string> trace(const OpcodeTable& ops,
                                   std::optional<std::string_view> artifact = std::nullopt) const;

private:
    std::vector<CallFrame> frames_;
};

} // namespace ulvo::runtime
