/* A host program built against an installed kvx: packs a request, unpacks it
 * and reads a field back. Prints "ok" and exits 0 when all agree. */
#include <stdio.h>
#include <string.h>

#include <kvx/kvx.h>

int main(void) {
    static MessageRecord record, received;
    uint8_t message[KVX_MAX_MESSAGE];
    char value[1024];
    int32_t size;

    kvx_clearbit(&record);
    kvx_setbit(&record, 0, "0200", 4);
    kvx_setbit(&record, 11, "123456", 6);
    kvx_setbit(&record, 41, "TERM0001", 8);
    size = kvx_isotostr(message, &record);
    if (size != 21 || kvx_strtoiso_n(message, size, &received) != 0 ||
        kvx_getbit(&received, 41, value) != 8 || strcmp(value, "TERM0001") != 0) {
        fputs("consumer: round trip failed\n", stderr);
        return 1;
    }
    puts("ok");
    return 0;
}
