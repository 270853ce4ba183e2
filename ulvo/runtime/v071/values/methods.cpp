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

} // namespace ulvo::runtime::v071
