// Clearing what the functions an export called left in the stack below it.
//
// The library wipes its own secrets (wipe.h), but the frames of the functions
// it calls are out of its reach: OpenSSL's DES and AES code, and whatever the
// compiler spills, leave key schedule words, clear blocks and intermediate
// keys in stack memory that is dead once they return and stays as it is
// until something else writes there. An export that handles a key, a PIN or
// a card number calls scrubStack() once, after its work and before it
// returns: a frame of zeros laid over the dead ones.
//
// How deep: measured by running each call on a stack filled with a pattern
// and finding the deepest byte changed below the caller, once with the
// clearing and once with it left out. OpenSSL 3's own frames:
// DES_set_key_unchecked 8 bytes, DES_ecb_encrypt 164, DES_ecb3_encrypt 196,
// DES_cbc_cksum 228, AES_set_encrypt_key 56, AES_encrypt 520,
// AES_cbc_encrypt 616.
//
// kvx_EDES, kvx_UDES, the transport key and the working-key blocks hold
// their schedule and clear blocks in the export's own frame (DesBlockEngine
// and key_blocks.h are inline for that) and wipe them there, so what lies
// below that frame is OpenSSL's alone: 164 bytes. They call the clearing
// while their frame is still in place (scrubStackBelowFrame), and 192 bytes
// reach 28 bytes past it (324 to 356 bytes below the caller, the clearing to
// 352 to 384). The user cipher and the generator run the library's word DES
// from a prepared key and keep their cell paths in frames of their own: 88
// bytes below the caller for the user cipher, 72 for the generator (128
// cleared, reaching 128), 2,760 on the generator's cell path, for input that
// is not hexadecimal (3,072). The original interface's MACs 356 and 404, the
// card cipher 248 (512). The EMV cryptogram functions 692 to 884; card and
// PIN verification 820 to 1,376; the others (measured with the test's
// frames, up to about 50 bytes more) 552 (kvx_aes_ecb) to 1,236
// (kvx_dukpt_key). The AES table code, on a processor without the AES
// instructions, reaches deeper than the instructions measured here: CMAC's
// 1,024-byte scratch run with AES_cbc_encrypt under it 2,472, CBC
// decryption 1,448, ECB 1,352. TR-31 wrapping and unwrapping 6,472 to 6,852
// on the instructions, 8,616 at most on the table code (version D).
//
// The deep exports' sizes carry some 25% to 45% margin, the key blocks'
// 7% over the table code; the shallow ones, which a host calls most, a
// measured 28 to 56 bytes: clearing costs about 2 ns per 100 bytes here. An
// export whose callees reach deeper must take a larger size: the residue
// test (tests/exports/stack_residue_test.cpp) fails for it.
#ifndef KVX_BASE_STACK_SCRUB_H
#define KVX_BASE_STACK_SCRUB_H

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#else
#include "base/wipe.h"
#endif

namespace kvx {
namespace base {

// kvx_EDES, kvx_UDES, the transport key and the working-key blocks, whose
// schedule and clear blocks lie in the export's own frame (wiped there) with
// only OpenSSL's DES frames below it.
constexpr std::size_t kScrubDes = 192;
// The user cipher and the working-key generator on hexadecimal input: the
// library's word DES.
constexpr std::size_t kScrubWordDes = 128;
// The DES MACs of the original interface and the card cipher.
constexpr std::size_t kScrubSingleDes = 512;
// The user cipher and the working-key generator on their cell paths; kvx_mac,
// kvx_kcv and kvx_mac_prepared, whose CMAC on the AES table code reaches
// 2,472; kvx_key_prepare, which makes AES schedules (both directions) with
// the same ciphers below it.
constexpr std::size_t kScrubWide = 3072;
// The EMV cryptogram exports.
constexpr std::size_t kScrubMedium = 1280;
// Every other export.
constexpr std::size_t kScrubDeep = 2048;
// TR-31 wrapping and unwrapping: one payload work area of 4,987 bytes, the
// keys and the MAC's state, and the ciphers below them.
constexpr std::size_t kScrubKeyBlock = 9216;

// The sizes above are measured on optimised code. Without optimisation every
// frame is several times larger (locals and temporaries each on the stack),
// so such a build clears four times as much rather than leave secrets below
// what it clears.
#if defined(__OPTIMIZE__)
constexpr std::size_t kFrameFactor = 1;
#else
constexpr std::size_t kFrameFactor = 4;
#endif

// Zeroes `Bytes` (times kFrameFactor) of the stack just below the caller's frame and, on x86-64,
// the vector registers (where the AES instructions and vectorised XORs leave
// round keys and blocks). Not inlined, so that its frame lies where the
// callee frames were. 16-byte stores, four a round (sizes in steps of 64
// bytes), with a barrier in the loop so that the compiler neither drops them
// as dead nor turns them into a string instruction (slower to start than the
// whole loop over 2 KB).
template <std::size_t Bytes>
__attribute__((noinline)) void scrubStack() {
    static_assert(Bytes % 64 == 0, "whole rounds of four 16-byte stores");
#if defined(__x86_64__)
    alignas(16) uint8_t area[Bytes * kFrameFactor];
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = 0; i < sizeof area; i += 64) {
        __m128i *p = reinterpret_cast<__m128i *>(area + i);
        for (int j = 0; j < 4; ++j) _mm_store_si128(p + j, zero);
        __asm__ __volatile__("" : : "r"(p) : "memory");
    }
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
        "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
        "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
        "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
        "pxor %%xmm15, %%xmm15"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
          "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#else
    uint8_t area[Bytes * kFrameFactor];
    wipeSecret(area, sizeof area);
#endif
}

// scrubStack for an export that keeps the secrets it holds itself in its own
// frame and wipes them there: called, not jumped to, so that the export's
// frame stays in place and the area starts right below it, over the frames
// of the functions it called and no higher. (As an export's last act the
// call would become a jump, made once the export's frame is gone, and the
// area would have to reach past that frame too.)
template <std::size_t Bytes>
__attribute__((always_inline)) inline void scrubStackBelowFrame() {
    scrubStack<Bytes>();
    __asm__ __volatile__("" : : : "memory");
}

}  // namespace base
}  // namespace kvx

#endif
