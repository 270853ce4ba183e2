#pragma once

// Runs held against the generic path, for the generations that hold values in place: a
// generic run is bound to the generic handlers alone (`GenericInstructionSet`) with nothing
// fused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvo/runtime/common/instruction.h"

namespace held_paths {

// The outcome of run(false), on the generic handlers, expected of run(true) on the quick ones.
template <class Run> std::string same_either_way(Run run, const std::string& what) {
    const std::string generic = run(false);
    EXPECT_EQ(run(true), generic) << what;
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
