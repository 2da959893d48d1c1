// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// std::bit_cast where the standard library has it, the compiler's builtin (same rules, also
// usable in constant expressions) where it does not yet.

#include <type_traits>
#if __has_include(<bit>)
#include <bit>
#endif

namespace velm {

template <typename To, typename From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To BitCast(const From& from) noexcept {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<To>(from);
#else
  return __builtin_bit_cast(To, from);
#endif
}

}  // namespace velm
