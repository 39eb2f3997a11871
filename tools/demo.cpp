// kvx demo: the road of one authorization request through the library.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "kvx/kvx.h"

namespace kvxtool {

namespace {

struct SampleField {
    int number;
    const char *value;
};

// A sample 0200 purchase request from a card-present terminal.
const SampleField kSample[] = {
    {0, "0200"},
    {2, "4761739001010119"},
    {3, "000000"},
    {4, "1000"},
    {11, "000123"},
    {22, "0051"},
    {25, "00"},
    {35, "4761739001010119=25122011143804400000"},
    {41, "TERM0001"},
    {42, "MERCHANT0000001"},
    {49, "840"},
};

void printHex(const uint8_t *bytes, int count) {
    for (int i = 0; i < count; ++i) std::printf("%02X", bytes[i]);
    std::printf("\n");
}

}  // namespace

int runDemo(int argc, char **argv) {
    if (argc > 1) {
        const bool help = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h");
        std::fprintf(help ? stdout : stderr,
                     "usage: kvx demo\n\nBuilds a sample 0200 request, packs it, prints the wire\n"
                     "message as hex, unpacks it and prints every field.\n");
        return help ? 0 : 2;
    }
    MessageRecord record;
    kvx_clearbit(&record);
    std::printf("1. set the fields of a 0200 request\n");
    for (const SampleField &f : kSample) {
        if (kvx_setbit(&record, f.number, f.value, static_cast<int32_t>(std::strlen(f.value))) != 0) {
            std::fprintf(stderr, "kvx demo: field %d was refused\n", f.number);
            return 1;
        }
        std::printf("   field %3d = %s\n", f.number, f.value);
    }

    uint8_t message[KVX_MAX_MESSAGE];
    const int32_t size = kvx_isotostr(message, &record);
    if (size < 0) {
        std::fprintf(stderr, "kvx demo: packing failed\n");
        return 1;
    }
    std::printf("2. packed: %d bytes\n   ", size);
    printHex(message, size);

    MessageRecord received;
    if (kvx_strtoiso_n(message, size, &received) != 0) {
        std::fprintf(stderr, "kvx demo: unpacking failed\n");
        return 1;
    }
    std::printf("3. unpacked\n");
    char value[1024];
    for (int field = 0; field <= 128; ++field) {
        if (field == 1) continue;
        if (kvx_getbit(&received, field, value) >= 0) std::printf("   field %3d = %s\n", field, value);
    }
    return 0;
}

}  // namespace kvxtool
