#pragma once

// The in-place paths of the generations that hold values in place, turned off and on around
// one run, for tests that hold them against the generic path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/common/instruction.h"

namespace held_paths {

struct Paths {
    explicit Paths(bool on) { ulvo::runtime::held::enabled = on; }
    ~Paths() { ulvo::runtime::held::enabled = true; }
};

// The outcome of run() on the generic path, expected of the in-place paths too.
template <class Run> std::string same_either_way(Run run, const std::string& what) {
    std::string generic;
    {
        Paths off(false);
        generic = run();
    }
    EXPECT_EQ(run(), generic) << what;
    return generic;
}

// The instructions of head, then those of tail.
inline std::vector<ulvo::runtime::Instruction>
then(std::vector<ulvo::runtime::Instruction> head,
     const std::vector<ulvo::runtime::Instruction>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

} // namespace held_paths
