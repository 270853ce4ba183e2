#pragma once

// Call scopes kept one a depth of the call stack: every call at a depth runs in the scope the
// last call at that depth left, so no call makes or frees one.

#include <cstddef>
#include <memory>
#include <vector>

namespace ulvo::runtime {

template <class Scope> class ScopesByDepth {
public:
    // The scope of the depth; `make()` gives its unique_ptr where there is none yet.
    template <class Make> [[gnu::always_inline]] Scope& at(std::size_t depth, Make&& make) {
        if (depth < scopes_.size() && scopes_[depth]) [[likely]] {
            return *scopes_[depth];
        }
        return made_at(depth, make);
    }

private:
    template <class Make> [[gnu::noinline]] Scope& made_at(std::size_t depth, Make& make) {
        if (depth >= scopes_.size()) {
            scopes_.resize(depth + 1);
        }
        std::unique_ptr<Scope>& s = scopes_[depth];
        if (!s) {
            s = make();
        }
        return *s;
    }

    std::vector<std::unique_ptr<Scope>> scopes_;
};

} // namespace ulvo::runtime
