#pragma once

namespace ulvo::codegen {

// One visitor out of several lambdas.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace ulvo::codegen
