// KVX_STACK_MOVED: defined in a build under a sanitizer that moves locals
// off the stack (AddressSanitizer, ThreadSanitizer), where the tests that
// read the stack below a call cannot see what it left there; underValgrind()
// true under valgrind, which runs the calls on a stack of its own.
#pragma once

#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVX_STACK_MOVED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVX_STACK_MOVED 1
#endif

inline bool underValgrind() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}
