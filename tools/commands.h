// The subcommands of the kvx tool. Each takes its own argv (argv[0] is the
// command's name) and returns the process exit code: 0 success, 1 input
// rejected, 2 usage error.
#ifndef KVX_TOOLS_COMMANDS_H
#define KVX_TOOLS_COMMANDS_H

namespace kvxtool {

int runDemo(int argc, char **argv);

}  // namespace kvxtool

#endif
