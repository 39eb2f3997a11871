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
    {"demo", kvxtool::runDemo, "build, pack and unpack a sample 0200 request"},
};

void usage(FILE *to) {
    std::fprintf(to, "usage: kvx COMMAND [ARGS]\n\ncommands:\n");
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
