// Clearing secrets (keys, schedules, clear blocks, PIN digits) from the stack
// before a function returns.
#ifndef KVX_BASE_WIPE_H
#define KVX_BASE_WIPE_H

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace kvx {
namespace base {

// Sets `size` bytes at `p` to zero where the compiler cannot drop the stores
// as dead: the empty asm statement takes the address and claims to read
// memory. Inline, so wiping a key schedule costs a few stores, not a call. A
// size known when compiling, a multiple of 16 up to 512 (key schedules,
// blocks), takes 16-byte stores: the memset of such a size may compile to a
// string instruction, which takes some tens of cycles to start, as much as
// the block operation's own overhead.
inline void wipeSecret(void *p, std::size_t size) {
#if defined(__x86_64__)
    if (__builtin_constant_p(size) && size % 16 == 0 && size <= 512) {
        // The barrier in the loop keeps the compiler from turning the
        // stores back into that string instruction.
        auto *q = static_cast<__m128i *>(p);
#pragma GCC unroll 32
        for (std::size_t i = 0; i < size / 16; ++i) {
            _mm_storeu_si128(q + i, _mm_setzero_si128());
            __asm__ __volatile__("" : : "r"(q + i) : "memory");
        }
        return;
    }
#endif
    std::memset(p, 0, size);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace base
}  // namespace kvx

#endif
