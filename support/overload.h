#pragma once

namespace velk::support {

// A visitor made of lambdas, one per alternative of a variant.
template <class... F> struct Overload : F... {
    using F::operator()...;
};
template <class... F> Overload(F...) -> Overload<F...>;

}  // namespace velk::support
