#include "ulvo/runtime/common/call_frame.h"

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

std::string CallFrame::text(const OpcodeTable& ops) const {
    std::string out = format("%v.%v()", scope, label);
    if (!is_root()) {
        out += format(" [%#x]", point);
    }
    if (instruct != nullptr) {
        out += format(" ... [%#x: %v]", line, ops.instruction_text(*instruct));
    }
    return out;
}

bool CallStack::push(CallFrame frame) {
    if (frames_.size() >= kMaxDepth) {
        return false;
    }
    frames_.push_back(std::move(frame));
    return true;
}

void CallStack::pop() {
    if (!frames_.empty()) {
        frames_.pop_back();
    }
}

std::vector<std::string> CallStack::trace(const OpcodeTable& ops,
                                          std::optional<std::string_view> artifact) const {
    constexpr std::string_view marker = "$artifact";
    std::vector<std::string> out;
    out.reserve(frames_.size());
    for (const CallFrame& f : frames_) {
        std::string t = f.text(ops);
        if (artifact) {
            for (std::size_t at = t.find(marker); at != std::string::npos;
                 at = t.find(marker, at + artifact->size())) {
                t.replace(at, marker.size(), *artifact);
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace ulvo::runtime
