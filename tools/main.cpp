// kvx: the command-line tool over libkvx.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
    const char *name;
    int (*run)(int argc, char **argv);
    const char *summary;
};

// The subcommands, in the order `kvx --help` lists them.
const Command kCommands[] = {
    {"describe", kvxtool::runDescribe, "show a wire message field by field"},
    {"pack", kvxtool::runPack, "pack N=VALUE fields or describe's JSON into a wire message"},
    {"mac", kvxtool::runMac, "chained (X9.9) or XOR DES MAC of hex data"},
    {"des", kvxtool::runDes, "DES-encrypt or decrypt one block under a key"},
    {"transport", kvxtool::runTransport, "encrypt or decrypt one block under the transport key"},
    {"workkey", kvxtool::runWorkKey, "wrap or unwrap a working-key record"},
    {"pin", kvxtool::runPin, "encode or decode an ISO 9564 format 0 PIN block"},
    {"userdes", kvxtool::runUserDes, "encrypt or decrypt a short text under the user cipher key"},
    {"genkey", kvxtool::runGenKey, "generate a working key from 16 hex digits"},
    {"keys", kvxtool::runKeys, "origin and check value of each key setting"},
    {"demo", kvxtool::runDemo, "the road of a sample 0200 request through the library"},
};

void usage(FILE *to) {
    std::fprintf(to, "usage: kvx COMMAND [ARGS]\n\n"
                     "Hex operands come from the argument, or from standard input when it is\n"
                     "absent or '-'; case, spaces, colons and line breaks do not matter.\n"
                     "Exit: 0 success, 1 input rejected, 2 usage error.\n\ncommands:\n");
    for (const Command &c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(to, "\nRun 'kvx COMMAND --help' for a command's options.\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        usage(stdout);
        return 0;
    }
    for (const Command &c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "kvx: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
