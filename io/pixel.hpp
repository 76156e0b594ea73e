// Element types of volumes, for the readers and writers of both formats: the full scale by which a
// converting read rescales, the list that numbers a format's pixel types, and the conversion of one
// value into the type of the caller's buffer. What a format stores about a type in its header (the
// NIfTI-1 codes, the INR texts) and how it rescales stay in its own unit.
#ifndef QUOR_IO_PIXEL_HPP
#define QUOR_IO_PIXEL_HPP

#include <climits>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace Quor {
namespace IO {
namespace pixel {

// The nominal full-scale value of an element type: the largest value of the 8- and 16-bit integers,
// 65535 for the 32-bit ones as for 16 bits, 1 for the floating types.
template <class T>
constexpr float fullScale() {
    static_assert(std::is_arithmetic<T>::value && sizeof(T) <= 8, "not an element type of a volume");
    if constexpr (std::is_floating_point<T>::value) return 1.0f;
    else if constexpr (sizeof(T) >= 4) return 65535.0f;
    else return static_cast<float>(std::numeric_limits<T>::max());
}

// The element types of a format in the order of its PixelType values: the first is 0, the next 1.
template <class... Ts>
struct Types {
    static constexpr int size = static_cast<int>(sizeof...(Ts));

    // The value of T, -1 when the format has no such type.
    template <class T>
    static constexpr int indexOf() {
        constexpr bool same[] = {std::is_same<T, Ts>::value...};
        for (int i = 0; i < size; ++i)
            if (same[i]) return i;
        return -1;
    }

    // Calls f with a null pointer of the element type numbered `index`; false when none is. The types
    // are tried in order, up to the one that matches.
    template <class F>
    static bool visit(int index, F&& f) {
        int at = 0;
        return ((at++ == index ? (static_cast<void>(f(static_cast<Ts*>(nullptr))), true) : false) || ...);
    }
};

// The PixelType value of T in a format (its enumeration and its list) and its full scale.
template <class PixelType, class List, class T>
struct Caster {
    static_assert(List::template indexOf<T>() >= 0, "the format has no pixel type of this element type");
    static constexpr PixelType type = static_cast<PixelType>(List::template indexOf<T>());
    static constexpr float max = fullScale<T>();
};

// One value as T: rounded to nearest or widened exactly into a floating T; cut toward zero into a
// 32-bit integer (64-bit for unsigned 32-bit T) whose low bits an integer T keeps, no clamping. A
// value the intermediate integer cannot hold, NaN included, becomes its most negative value, as x86
// conversions give, without relying on an undefined conversion.
template <class T, class V>
T store(V value) {
    if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(value);
    } else if constexpr (std::is_same<T, unsigned int>::value) {
        const double p = value;
        const long long whole =
            (p >= -9223372036854775808.0 && p < 9223372036854775808.0) ? static_cast<long long>(p) : LLONG_MIN;
        return static_cast<T>(static_cast<unsigned long long>(whole));
    } else {
        const double p = value;
        const int whole = (p >= -2147483648.0 && p < 2147483648.0) ? static_cast<int>(p) : INT_MIN;
        return static_cast<T>(static_cast<unsigned int>(whole));
    }
}

// One value of U times `factor`, in single precision (in double when U is double), stored as T.
template <class T, class U>
T rescale(U value, float factor) {
    using Product = std::conditional_t<std::is_same<U, double>::value, double, float>;
    return store<T>(static_cast<Product>(value) * static_cast<Product>(factor));
}

// The n values of `in` into `out`: each stored as it is, or rescaled by `factor`.
template <class T, class U>
void storeAll(const U* in, std::size_t n, T* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = store<T>(in[i]);
}

template <class T, class U>
void rescaleAll(const U* in, std::size_t n, T* out, float factor) {
    for (std::size_t i = 0; i < n; ++i) out[i] = rescale<T>(in[i], factor);
}

}  // namespace pixel
}  // namespace IO
}  // namespace Quor

#endif
