// kvx mac, des, transport and workkey: single DES, the two MACs, the
// transport key and working-key blocks, as the library computes them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "kvx/kvx.h"

namespace kvxtool {

namespace {

const CommandInfo kMac = {
    "mac",
    "usage: kvx mac [--xor] [--wrap] --key HEX [DATA_HEX|-]\n"
    "\n"
    "The chained DES MAC (ANSI X9.9, zero padding; kvx_MulDesMac) of the data, or\n"
    "with --xor the XOR MAC (kvx_GenMac), as 16 hex digits. The data is hex from\n"
    "the argument, or standard input when it is absent or '-'.\n"
    "\n"
    "  --key HEX  the 8-byte DES key, 16 hex digits\n"
    "  --xor      the XOR MAC instead of the chained one\n"
    "  --wrap     accept data that is empty or longer than 255 bytes: the library\n"
    "             covers only the first (length mod 256) bytes, and a length of\n"
    "             0 mod 256 gives the MAC of 32 zero blocks\n"
    "\n"
    "Example: kvx mac --key 0123456789ABCDEF 37363534333231204E6F77206973207468652074696D6520666F7220\n"
    "Exit: 0 computed, 1 rejected, 2 usage error.\n",
};

const CommandInfo kDes = {
    "des",
    "usage: kvx des encrypt|decrypt --key HEX [BLOCK_HEX|-]\n"
    "\n"
    "Single DES of one 8-byte block (kvx_EDES, kvx_UDES) under an 8-byte key.\n"
    "\n"
    "  --key HEX  the DES key, 16 hex digits (parity bits ignored)\n"
    "\n"
    "Example: kvx des encrypt --key 0123456789ABCDEF 4E6F772069732074\n"
    "Exit: 0 done, 1 rejected, 2 usage error.\n",
};

const CommandInfo kTransport = {
    "transport",
    "usage: kvx transport encrypt|decrypt [BLOCK_HEX|-]\n"
    "\n"
    "DES of one 8-byte block under the library's transport key setting\n"
    "(kvx_ETransKey, kvx_UTransKey); 'kvx keys' shows where that key comes from.\n"
    "\n"
    "Example: kvx transport encrypt 0000000000000000\n"
    "Exit: 0 done, 1 rejected, 2 usage error.\n",
};

const CommandInfo kWorkKey = {
    "workkey",
    "usage: kvx workkey wrap --key HEX [RECORD_HEX|-]\n"
    "       kvx workkey unwrap --key HEX [BLOCK_HEX|-]\n"
    "\n"
    "wrap: a 9-byte working-key record (8 key bytes and 1 byte of yours) into the\n"
    "16-byte block of kvx_GetEWorkKey. unwrap: such a block back into its 9 bytes\n"
    "(kvx_GetWorkKey); a block whose filler does not come out right (wrong key or\n"
    "damaged block) is rejected.\n"
    "\n"
    "  --key HEX  the wrapping DES key, 16 hex digits\n"
    "\n"
    "Example: kvx workkey wrap --key 0123456789ABCDEF 1122334455667788AA\n"
    "Exit: 0 done, 1 rejected, 2 usage error.\n",
};

const OptionSpec kMacOptions[] = {{"key", true}, {"xor", false}, {"wrap", false}};
const OptionSpec kKeyOption[] = {{"key", true}};

// "encrypt" -> true, "decrypt" -> false; anything else is a usage error.
int direction(const CommandInfo &command, const ParsedArgs &args, bool &encrypt) {
    if (args.positional.empty()) return usageError(command, "say encrypt or decrypt");
    const std::string &verb = args.positional[0];
    if (verb != "encrypt" && verb != "decrypt")
        return usageError(command, "say encrypt or decrypt, not '" + verb.substr(0, 20) + "'");
    encrypt = verb == "encrypt";
    return -1;
}

}  // namespace

int runMac(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kMac, argc, argv, kMacOptions, 3, args);
    if (rc >= 0) return rc;
    const char *keyText = args.value("key");
    if (keyText == nullptr) return usageError(kMac, "--key is required");
    uint8_t key[8];
    if (!parseKey(kMac, "--key", keyText, key)) return kExitRejected;
    std::vector<uint8_t> data;
    rc = readHexArgs(kMac, "data", args, 0, data);
    if (rc < 0 && !args.flag("wrap") && (data.empty() || data.size() > 255))
        rc = rejected(kMac, std::to_string(data.size()) +
                                " bytes: the MAC covers only the first (length mod 256) bytes, "
                                "and a length of 0 mod 256 gives the MAC of 32 zero blocks; "
                                "--wrap asks for exactly that");
    if (rc < 0) {
        data.push_back(0);  // a valid address for empty data; never read
        uint8_t mac[8];
        const auto length = static_cast<int32_t>(data.size() - 1);
        if (args.flag("xor")) kvx_GenMac(key, data.data(), length, mac);
        else kvx_MulDesMac(key, data.data(), length, mac);
        std::printf("%s\n", toHex(mac, 8).c_str());
        rc = kExitOk;
    }
    wipeSecret(key, sizeof key);
    return rc;
}

int runDes(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kDes, argc, argv, kKeyOption, 1, args);
    if (rc >= 0) return rc;
    bool encrypt = false;
    rc = direction(kDes, args, encrypt);
    if (rc >= 0) return rc;
    const char *keyText = args.value("key");
    if (keyText == nullptr) return usageError(kDes, "--key is required");
    uint8_t key[8], block[8];
    if (!parseKey(kDes, "--key", keyText, key)) return kExitRejected;
    rc = readHexArgsBlock(kDes, "the block", args, 1, 8, block);
    if (rc < 0) {
        if (encrypt) kvx_EDES(key, block, block);
        else kvx_UDES(key, block, block);
        std::printf("%s\n", toHex(block, 8).c_str());
        rc = kExitOk;
    }
    wipeSecret(key, sizeof key);
    return rc;
}

int runTransport(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kTransport, argc, argv, nullptr, 0, args);
    if (rc >= 0) return rc;
    bool encrypt = false;
    rc = direction(kTransport, args, encrypt);
    if (rc >= 0) return rc;
    uint8_t block[8];
    rc = readHexArgsBlock(kTransport, "the block", args, 1, 8, block);
    if (rc >= 0) return rc;
    if (encrypt) kvx_ETransKey(block, block);
    else kvx_UTransKey(block, block);
    std::printf("%s\n", toHex(block, 8).c_str());
    return kExitOk;
}

int runWorkKey(int argc, char **argv) {
    ParsedArgs args;
    int rc = parseCommandArgs(kWorkKey, argc, argv, kKeyOption, 1, args);
    if (rc >= 0) return rc;
    if (args.positional.empty() || (args.positional[0] != "wrap" && args.positional[0] != "unwrap"))
        return usageError(kWorkKey, "say wrap or unwrap");
    const bool wrap = args.positional[0] == "wrap";
    const char *keyText = args.value("key");
    if (keyText == nullptr) return usageError(kWorkKey, "--key is required");
    uint8_t key[8];
    if (!parseKey(kWorkKey, "--key", keyText, key)) return kExitRejected;
    uint8_t record[9], block[16], check[16];
    if (wrap) {
        rc = readHexArgsBlock(kWorkKey, "the working-key record", args, 1, 9, record);
        if (rc < 0) {
            kvx_GetEWorkKey(key, record, block);
            std::printf("%s\n", toHex(block, 16).c_str());
            rc = kExitOk;
        }
    } else {
        rc = readHexArgsBlock(kWorkKey, "the block", args, 1, 16, block);
        if (rc < 0) {
            kvx_GetWorkKey(key, block, record);
            // Wrapping the record again gives the same block exactly when the
            // filler came out as the library writes it.
            kvx_GetEWorkKey(key, record, check);
            if (std::memcmp(check, block, 16) != 0) {
                rc = rejected(kWorkKey, "the block does not open under this key: its filler does "
                                        "not match (wrong key or damaged block)");
            } else {
                std::printf("%s\n", toHex(record, 9).c_str());
                rc = kExitOk;
            }
        }
    }
    wipeSecret(key, sizeof key);
    wipeSecret(record, sizeof record);
    wipeSecret(check, sizeof check);
    return rc;
}

}  // namespace kvxtool
