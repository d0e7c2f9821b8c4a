#pragma once

#include <malloc.h>
#include <cstddef>

// Bytes the program has allocated and not yet freed: the sanitizer's own count when the tests
// run under AddressSanitizer (which replaces malloc), glibc's otherwise.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

inline size_t HeapInUse() {
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return __sanitizer_get_current_allocated_bytes();
    }
    return mallinfo2().uordblks;
}
