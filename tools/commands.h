// The subcommands of the kvx tool. Each takes its own argv (argv[0] is the
// command's name) and returns the process exit code: 0 success, 1 input
// rejected, 2 usage error.
#ifndef KVX_TOOLS_COMMANDS_H
#define KVX_TOOLS_COMMANDS_H

namespace kvxtool {

int runDescribe(int argc, char **argv);
int runPack(int argc, char **argv);
int runMac(int argc, char **argv);
int runDes(int argc, char **argv);
int runTransport(int argc, char **argv);
int runWorkKey(int argc, char **argv);
int runPin(int argc, char **argv);
int runUserDes(int argc, char **argv);
int runGenKey(int argc, char **argv);
int runKeys(int argc, char **argv);
int runDemo(int argc, char **argv);

}  // namespace kvxtool

#endif
