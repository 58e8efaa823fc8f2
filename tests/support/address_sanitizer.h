// Whether the tests run under AddressSanitizer: its shadow memory passes any address-space
// limit, and its allocator aborts where an allocation would fail.
#pragma once

namespace fixture {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

} // namespace fixture
