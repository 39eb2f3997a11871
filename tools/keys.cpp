// kvx keys: where each key setting of the library came from and its check
// value, derived through the exports; no key is ever read or shown.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "common.h"
#include "hexinput.h"
#include "kvx/kvx.h"

#if !defined(KVX_TRANSPORT_KEY_ORIGIN) || !defined(KVX_USER_CIPHER_KEY_ORIGIN) || \
    !defined(KVX_GENERATOR_KEY_ORIGIN)
#error "the build must define the KVX_*_KEY_ORIGIN of each key setting"
#endif

namespace kvxtool {

namespace {

const CommandInfo kKeys = {
    "keys",
    "usage: kvx keys\n"
    "\n"
    "For each key setting of the library: where its value came from (factory,\n"
    "build, or environment when the variable of its name holds exactly 16 hex\n"
    "digits) and its key check value, the first 3 bytes of the key's encryption\n"
    "of a zero block. The keys themselves are never shown.\n"
    "Exit: 0 done, 2 usage error.\n",
};

// The library takes an environment value only when it is exactly 16
// hexadecimal digits.
bool usableOverride(const char *value) {
    if (value == nullptr) return false;
    for (int i = 0; i < 16; ++i)
        if (hexDigit(static_cast<unsigned char>(value[i])) < 0) return false;
    return value[16] == '\0';
}

const char *origin(const char *variable, const char *buildOrigin) {
    return usableOverride(std::getenv(variable)) ? "environment" : buildOrigin;
}

}  // namespace

int runKeys(int argc, char **argv) {
    ParsedArgs args;
    const int rc = parseCommandArgs(kKeys, argc, argv, nullptr, 0, args);
    if (rc >= 0) return rc;
    if (!args.positional.empty()) return usageError(kKeys, "takes no operand");

    const uint8_t zero[8] = {0};
    uint8_t transport[8];
    kvx_ETransKey(zero, transport);
    uint8_t user[8];
    KVX_Kivex_UserDes("", user, 'e');  // the empty text enciphers 8 zero bytes
    char generator[17] = {0};
    KVX_GenerateWorkingKey("0000000000000000", generator);

    std::printf("%-15s  %-11s  %s\n", "setting", "origin", "check value");
    std::printf("%-15s  %-11s  %s\n", "TransportKey",
                origin("KVX_TRANSPORT_KEY", KVX_TRANSPORT_KEY_ORIGIN), toHex(transport, 3).c_str());
    std::printf("%-15s  %-11s  %s\n", "UserCipherKey",
                origin("KVX_USER_CIPHER_KEY", KVX_USER_CIPHER_KEY_ORIGIN), toHex(user, 3).c_str());
    std::printf("%-15s  %-11s  %.6s\n", "GeneratorKey",
                origin("KVX_GENERATOR_KEY", KVX_GENERATOR_KEY_ORIGIN), generator);
    return kExitOk;
}

}  // namespace kvxtool
