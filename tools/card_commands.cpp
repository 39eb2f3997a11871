// kvx pin, userdes and genkey: PIN blocks, the user cipher and the
// working-key generator, as the library computes them.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "common.h"
#include "kvx/kvx.h"

namespace kvxtool {

namespace {

const CommandInfo kPin = {
    "pin",
    "usage: kvx pin encode --key HEX --pan PAN --pin PIN\n"
    "       kvx pin decode --key HEX --pan PAN [BLOCK_HEX|-]\n"
    "\n"
    "encode: the ISO 9564-1 format 0 PIN block of a 6-digit PIN for a 16-digit\n"
    "card number, enciphered under the key (KVX_Kivex_CardDes), as hex.\n"
    "decode: the PIN digits of such a block. A block that does not hold a format\n"
    "0 PIN of 4 to 12 digits under this key and card number is rejected.\n"
    "\n"
    "  --key HEX  the PIN key, 16 hex digits\n"
    "  --pan PAN  the card number, 16 digits\n"
    "  --pin PIN  the PIN, 6 digits (encode only)\n"
    "\n"
    "Example: kvx pin encode --key 0123456789ABCDEF --pan 4761739001010119 --pin 123456\n"
    "Exit: 0 done, 1 rejected, 2 usage error.\n",
};

const CommandInfo kUserDes = {
    "userdes",
    "usage: kvx userdes encrypt TEXT\n"
    "       kvx userdes decrypt [HEX|-]\n"
    "\n"
    "The user cipher (KVX_Kivex_UserDes) under the library's user cipher key:\n"
    "encrypt turns a text of at most 8 bytes into 8 bytes, printed as hex;\n"
    "decrypt turns 8 bytes back into the text.\n"
    "\n"
    "Example: kvx userdes encrypt secret\n"
    "Exit: 0 done, 1 rejected, 2 usage error.\n",
};

const CommandInfo kGenKey = {
    "genkey",
    "usage: kvx genkey [HEX16|-]\n"
    "\n"
    "The working key that KVX_GenerateWorkingKey makes from 16 hex digits under\n"
    "the library's generator key: 16 upper-case hex digits.\n"
    "\n"
    "Example: kvx genkey 0123456789ABCDEF\n"
    "Exit: 0 done, 1 rejected, 2 usage error.\n",
};

const OptionSpec kPinOptions[] = {{"key", true}, {"pan", true}, {"pin", true}};

bool allDigits(const char *text, size_t count) {
    if (std::strlen(text) != count) return false;
    for (size_t i = 0; i < count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

int runPin(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kPin, argc, argv, kPinOptions, 3, args);
    if (rc >= 0) return rc;
    if (args.positional.empty() || (args.positional[0] != "encode" && args.positional[0] != "decode"))
        return usageError(kPin, "say encode or decode");
    const bool encode = args.positional[0] == "encode";
    const char *keyText = args.value("key");
    const char *pan = args.value("pan");
    const char *pin = args.value("pin");
    if (keyText == nullptr || pan == nullptr) return usageError(kPin, "--key and --pan are required");
    if (encode && pin == nullptr) return usageError(kPin, "--pin is required to encode");
    if (!encode && pin != nullptr) return usageError(kPin, "decode takes no --pin");
    if (encode && args.positional.size() > 1) return usageError(kPin, "encode takes no operand");

    uint8_t key[8];
    if (!parseKey(kPin, "--key", keyText, key)) return kExitRejected;
    // The library reads exactly 16 key characters: give it the key's own
    // digits, whatever separators the caller used.
    std::string keyHex = toHex(key, 8);
    uint8_t block[8] = {0};
    uint8_t clear[8] = {0};
    char digits[7] = {0};
    if (!allDigits(pan, 16)) {
        rc = rejected(kPin, "the --pan value must be 16 digits");
    } else if (encode) {
        if (!allDigits(pin, 6)) {
            rc = rejected(kPin, "the --pin value must be 6 digits");
        } else {
            std::memcpy(digits, pin, 6);
            KVX_Kivex_CardDes(pan, keyHex.c_str(), digits, block, 'e');
            std::printf("%s\n", toHex(block, 8).c_str());
            rc = kExitOk;
        }
    } else {
        rc = readHexArgsBlock(kPin, "the PIN block", args, 1, 8, block);
        if (rc < 0) {
            // The first byte of the clear block holds the format (0) and the
            // PIN's length; the library does not look at the format.
            kvx_UDES(key, block, clear);
            const int format = clear[0] >> 4;
            const int length = clear[0] & 0x0F;
            if (format != 0 || length < 4 || length > 12) {
                rc = rejected(kPin, "the block does not hold a format 0 PIN of 4 to 12 digits "
                                    "under this key (wrong key or block)");
            } else {
                KVX_Kivex_CardDes(pan, keyHex.c_str(), digits, block, 'd');
                const size_t got = std::strlen(digits);
                if (!allDigits(digits, got)) {
                    rc = rejected(kPin, "the deciphered PIN is not decimal: wrong key, card "
                                        "number or block");
                } else {
                    if (static_cast<size_t>(length) != got)
                        warn(kPin, "the block holds a " + std::to_string(length) +
                                       "-digit PIN; the library gives its first " +
                                       std::to_string(got));
                    std::printf("%s\n", digits);
                    rc = kExitOk;
                }
            }
        }
    }
    wipeSecret(key, sizeof key);
    wipeSecret(&keyHex[0], keyHex.size());
    wipeSecret(clear, sizeof clear);
    wipeSecret(digits, sizeof digits);
    return rc;
}

int runUserDes(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kUserDes, argc, argv, nullptr, 0, args);
    if (rc >= 0) return rc;
    if (args.positional.empty() ||
        (args.positional[0] != "encrypt" && args.positional[0] != "decrypt"))
        return usageError(kUserDes, "say encrypt or decrypt");
    uint8_t out[8];
    if (args.positional[0] == "encrypt") {
        if (args.positional.size() != 2)
            return usageError(kUserDes, "give the text to encrypt as one argument");
        const std::string &text = args.positional[1];
        if (text.size() > 8)
            return rejected(kUserDes, "the text is " + std::to_string(text.size()) +
                                          " bytes; the user cipher takes at most 8");
        KVX_Kivex_UserDes(text.c_str(), out, 'e');
        std::printf("%s\n", toHex(out, 8).c_str());
        return kExitOk;
    }
    uint8_t in[8];
    rc = readHexArgsBlock(kUserDes, "the enciphered text", args, 1, 8, in);
    if (rc >= 0) return rc;
    KVX_Kivex_UserDes(in, out, 'd');
    size_t end = 0;
    while (end < 8 && out[end] != 0) ++end;
    bool clean = true;
    for (size_t i = end; i < 8; ++i) clean = clean && out[i] == 0;
    // Control characters are taken as a sign of a wrong key or block; bytes
    // from 0x80 up may be UTF-8 text and pass.
    for (size_t i = 0; i < end; ++i) clean = clean && out[i] >= 0x20 && out[i] != 0x7F;
    if (!clean) {
        wipeSecret(out, sizeof out);
        return rejected(kUserDes, "these 8 bytes are not a text enciphered under the user cipher "
                                  "key (the deciphered bytes are not a text followed by zero "
                                  "bytes)");
    }
    std::printf("%.*s\n", static_cast<int>(end), reinterpret_cast<const char *>(out));
    wipeSecret(out, sizeof out);
    return kExitOk;
}

int runGenKey(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kGenKey, argc, argv, nullptr, 0, args);
    if (rc >= 0) return rc;
    uint8_t input[8];
    rc = readHexArgsBlock(kGenKey, "the input", args, 0, 8, input);
    if (rc >= 0) return rc;
    const std::string inputHex = toHex(input, 8);
    char output[17] = {0};
    KVX_GenerateWorkingKey(inputHex.c_str(), output);
    std::printf("%s\n", output);
    return kExitOk;
}

}  // namespace kvxtool
