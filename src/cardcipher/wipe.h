// Clearing secrets from the stack before a function returns.
#ifndef KVX_CARDCIPHER_WIPE_H
#define KVX_CARDCIPHER_WIPE_H

#include <cstddef>
#include <cstring>

namespace kvx {

// Sets `size` bytes at `p` to zero in a way the compiler may not drop as a
// dead store: memset is reached through a volatile pointer, so the call must
// be made even when the bytes are never read again.
inline void wipeSecret(void *p, std::size_t size) {
    static void *(*const volatile clear)(void *, int, std::size_t) = std::memset;
    clear(p, 0, size);
}

}  // namespace kvx

#endif
