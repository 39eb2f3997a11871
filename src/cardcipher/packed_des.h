// Table-driven DES on 64-bit words: the fast path of the bit-vector engine.
// A word holds the standard's bit 1 in its most significant bit, so byte 0
// of a block is the top byte of its word.
#ifndef KVX_CARDCIPHER_PACKED_DES_H
#define KVX_CARDCIPHER_PACKED_DES_H

#include <cstdint>

namespace kvx {
namespace cardcipher {

// The 16 subkeys in the order the rounds use them, in the form the round
// function takes: for the subkey of round n, a[n] holds the 6-bit groups for
// S-boxes 1, 7, 5, 3 and b[n] those for S-boxes 2, 8, 6, 4, at bit offsets
// 0, 8, 16 and 24. Deciphering is enciphering with the subkeys reversed.
struct PackedKeySchedule {
    uint32_t a[16];
    uint32_t b[16];
};

// PC-1 of a key word: C0 in bits 55 to 28 and D0 in bits 27 to 0. The parity
// bits (the low bit of every key byte) are never read.
uint64_t packedPermutedChoice1(uint64_t key);

// Derives the 16 subkeys from a PC-1 image: K1 to K16 for enciphering, or
// K16 to K1 with `reversed`, for deciphering.
void packedKeySchedule(uint64_t pc1Image, PackedKeySchedule &schedule, bool reversed);

// The 16 DES rounds over `block` with the subkeys in the schedule's order:
// the encipherment under a forward schedule, the decipherment under a
// reversed one.
uint64_t packedCrypt(uint64_t block, const PackedKeySchedule &schedule);

// Blocks that go through the rounds together in packedCryptLanes.
constexpr int kPackedLanes = 4;

// packedCrypt of each of the kPackedLanes blocks, in place, under one
// schedule: the same results, the rounds of the blocks interleaved so that
// their table lookups overlap instead of each block's waiting on its last.
void packedCryptLanes(uint64_t blocks[kPackedLanes], const PackedKeySchedule &schedule);

// Blocks that go through the rounds together in packedCryptWide.
constexpr int kWideLanes = 16;

// True when this processor runs packedCryptWide (AVX-512). Asked of the
// processor once, when the library loads.
bool wideLanesAvailable();

// packedCrypt of each of the kWideLanes blocks, in place, under one
// schedule, the lanes side by side in vector registers and each S-box
// looked up by permutes over the whole box (no data-dependent address): the
// same results as packedCrypt. Only when wideLanesAvailable().
void packedCryptWide(uint64_t blocks[kWideLanes], const PackedKeySchedule &schedule);

}  // namespace cardcipher
}  // namespace kvx

#endif
