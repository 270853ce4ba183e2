#pragma once

namespace ulvo::artifact {

/// A visitor made of lambdas, one per variant.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace ulvo::artifact
