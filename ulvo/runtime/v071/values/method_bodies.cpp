// The built-in method bodies of the 0.7.1 primitive values as they are, each giving its one
// result, for the machine to run a word's method in place. They are made in a source of their
// own, apart from the method tables, whose bodies give their result sets.

#include "ulvo/runtime/v071/values/method_values.h"

namespace ulvo::runtime::v071 {

namespace {

// The same values, with the bodies as they are made too.
struct DirectValues : Values {
    static constexpr bool direct_bodies = true;
};

using DirectBodies = builtins::Tables<DirectValues>;

} // namespace

const MethodBodies& builtin_bodies(Primitive p) {
    static const auto bodies = [] {
        std::array<MethodBodies, 8> t{};
        for (std::size_t i = 1; i < t.size(); ++i) {
            const auto prim = static_cast<Primitive>(i);
            const MethodTable methods = builtin_methods(prim);
            const DirectBodies::DirectTable direct = DirectBodies::direct(prim);
            for (std::size_t code = 0; code < methods.size(); ++code) {
                if (methods[code]) {
                    t[i][code] = {methods[code]->Runner, direct[code]};
                }
            }
        }
        return t;
    }();
    const auto i = static_cast<std::size_t>(p);
    return bodies[i < bodies.size() ? i : 0];
}

} // namespace ulvo::runtime::v071
