#pragma once

// The order of map keys: the map writer sorts with it, and the runtime's storage encoders
// sort their own keys with KeySort.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/errors.h"

namespace ulvo::runtime::zorn {

template <class T> int ValueCmp(const T& a, const T& b);

// Whether a sorts before b: false before true, numbers numerically (IEEE comparison, so a
// not-a-number is never less), texts byte-wise with a proper prefix first, arrays element by
// element.
template <class T> bool ValueLt(const T& a, const T& b) {
    static_assert(orderable<T>(), "key type is not orderable");
    if constexpr (std::is_same_v<T, bool>) {
        return !a && b;
    } else if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        return static_cast<U>(a) < static_cast<U>(b);
    } else if constexpr (is_array_v<T>) {
        return ValueCmp(a, b) < 0;
    } else {
        return a < b; // std::string compares its bytes as unsigned values
    }
}

// -1, 0 or 1. Floats that are not ordered (a not-a-number) give 1; the map writer and
// KeySort refuse array keys that hold one before they compare.
template <class T> int ValueCmp(const T& a, const T& b) {
    static_assert(orderable<T>(), "key type is not orderable");
    if constexpr (is_array_v<T>) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (int c = ValueCmp(a[i], b[i]); c != 0) {
                return c;
            }
        }
        return 0;
    } else if constexpr (std::is_same_v<T, std::string>) {
        int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if constexpr (std::is_same_v<T, bool>) {
        return a == b ? 0 : (a ? 1 : -1);
    } else if constexpr (std::is_enum_v<T>) {
        using U = std::underlying_type_t<T>;
        return ValueCmp(static_cast<U>(a), static_cast<U>(b));
    } else {
        if (a < b) {
            return -1;
        }
        return a == b ? 0 : 1;
    }
}

namespace detail {

// An array key that holds a not-a-number has no place in the order.
template <class T> bool array_key_unordered(const T& v) {
    if constexpr (is_array_v<T>) {
        for (const auto& e : v) {
            using E = std::remove_cvref_t<decltype(e)>;
            if constexpr (std::is_floating_point_v<E>) {
                if (std::isnan(e)) {
                    return true;
                }
            } else if (array_key_unordered(e)) {
                return true;
            }
        }
    }
    return false;
}

template <class T> Error unsupported_type() {
    return IncompatibleValueError(UnsupportedTypeError(type_name<T>(), kind_name(kind_of<T>())));
}

// Top-down merge sort: split after the first half (rounded down), and on a tie take the
// second half's element, so equal elements come out in the reverse of their input order.
template <class E, class Less> void merge_sort(E* a, std::size_t n, E* tmp, Less& less) {
    if (n < 2) {
        return;
    }
    std::size_t h = n / 2;
    merge_sort(a, h, tmp, less);
    merge_sort(a + h, n - h, tmp, less);
    std::size_t i = 0, j = h, k = 0;
    while (i < h && j < n) {
        if (less(a[i], a[j])) {
            tmp[k++] = std::move(a[i++]);
        } else {
            tmp[k++] = std::move(a[j++]);
        }
    }
    while (i < h) {
        tmp[k++] = std::move(a[i++]);
    }
    while (j < n) {
        tmp[k++] = std::move(a[j++]);
    }
    for (k = 0; k < n; ++k) {
        a[k] = std::move(tmp[k]);
    }
}

template <class E, class Less> void merge_sort(std::vector<E>& items, Less less) {
    if (items.size() < 2) {
        return;
    }
    std::vector<E> tmp(items.size());
    merge_sort(items.data(), items.size(), tmp.data(), less);
}

} // namespace detail

// Sorts values ascending with ValueLt.
template <class T> void ValueSort(std::vector<T>& values) {
    detail::merge_sort(values, [](const T& a, const T& b) { return ValueLt(a, b); });
}

template <class T> struct Key {
    int64_t idx = 0;
    T val{};
};

template <class T> Key<T> NewKey(int64_t idx, T val) {
    return Key<T>{idx, std::move(val)};
}

// The keys in ascending order of their values; keys with equal values come out in the
// reverse of their input order. Array keys holding a not-a-number cannot be ordered and are
// refused with the unsupported-type error.
template <class T> tl::expected<std::vector<Key<T>>, Error> KeySort(std::vector<Key<T>> keys) {
    static_assert(orderable<T>(), "key type is not orderable");
    if constexpr (is_array_v<T>) {
        for (const Key<T>& k : keys) {
            if (detail::array_key_unordered(k.val)) {
                return tl::unexpected(detail::unsupported_type<T>());
            }
        }
    }
    detail::merge_sort(keys,
                       [](const Key<T>& a, const Key<T>& b) { return ValueLt(a.val, b.val); });
    return keys;
}

} // namespace ulvo::runtime::zorn
