// The built-in method tables of the 0.7.1 primitive values: the shared rows and bodies, read
// through this generation's values.

#include "ulvo/runtime/v071/values/method_values.h"

namespace ulvo::runtime::v071 {

namespace {

using Builtins = builtins::Tables<Values>;

} // namespace

MethodTable builtin_methods(Primitive p) {
    return Builtins::table(p);
}

const MethodBodies& builtin_bodies(Primitive p) {
    static const auto bodies = [] {
        std::array<MethodBodies, 8> t{};
        for (std::size_t i = 1; i < t.size(); ++i) {
            const auto prim = static_cast<Primitive>(i);
            const MethodTable methods = Builtins::table(prim);
            const Builtins::DirectTable direct = Builtins::direct(prim);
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
