#include "ulvo/runtime/common/call_frame.h"

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime {

std::string CallFrame::text(const OpcodeTable& ops) const {
    std::string out = format("%v.%v()", scope, label);
    if (!is_root()) {
        out += format(" [%#x]", point);
    }
    if (at.instruct != nullptr) {
        out += format(" ... [%#x: %v]", at.line, ops.instruction_text(*at.instruct));
    }
    return out;
}

bool CallStack::push(CallFrame frame) {
    if (depth_ >= kMaxDepth) {
        return false;
    }
    cover();
    if (depth_ < sources_.size()) {
        sources_[depth_] = nullptr;
    }
    if (depth_ < namers_.size()) {
        namers_[depth_] = {};
    }
    if (depth_ < frames_.size()) {
        frames_[depth_] = std::move(frame);
    } else {
        frames_.push_back(std::move(frame));
    }
    ++depth_;
    retop();
    return true;
}

bool CallStack::push(std::string_view scope, std::string_view label, uint64_t point) {
    if (depth_ >= kMaxDepth) {
        return false;
    }
    if (depth_ < sources_.size()) {
        sources_[depth_] = nullptr;
    }
    if (depth_ < namers_.size()) {
        namers_[depth_] = {};
    }
    if (depth_ == frames_.size()) {
        cover();
        frames_.push_back(CallFrame{std::string(scope), std::string(label), point, {}});
        ++depth_;
        retop();
        return true;
    }
    // A routine called over and over finds its own texts in the kept frame.
    CallFrame& f = frames_[depth_];
    if (f.scope != scope) {
        f.scope.assign(scope);
    }
    if (f.label != label) {
        f.label.assign(label);
    }
    take_kept(point);
    return true;
}

bool CallStack::push_from(std::string_view scope, std::string_view label, uint64_t point,
                          const void* source) {
    if (!push(scope, label, point)) {
        return false;
    }
    if (sources_.size() < depth_) {
        sources_.resize(depth_);
    }
    sources_[depth_ - 1] = source;
    return true;
}

bool CallStack::push_unnamed(uint64_t point, const void* source, FrameNamer namer) {
    if (depth_ >= kMaxDepth) {
        return false;
    }
    // The top's mark goes into it before the frames may move.
    cover();
    if (depth_ == frames_.size()) {
        frames_.emplace_back();
        retop();
    }
    namers_.resize(std::max(namers_.size(), depth_ + 1));
    return push(point, source, namer);
}

void CallStack::name() const {
    for (std::size_t i = unnamed_from_, n = std::min(depth_, namers_.size()); i < n; ++i) {
        if (Namer& k = namers_[i]; k.name != nullptr) {
            k.name(k.source, frames_[i]);
            k = {};
        }
    }
    unnamed_from_ = kNamed;
}

std::vector<std::string> CallStack::trace(const OpcodeTable& ops,
                                          std::optional<std::string_view> artifact) const {
    constexpr std::string_view marker = "$artifact";
    std::vector<std::string> out;
    out.reserve(depth_);
    for (const CallFrame& f : frames()) {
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
