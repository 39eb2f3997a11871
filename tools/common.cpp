#include "common.h"

#include <cstdio>
#include <cstring>

#include "hexinput.h"
#include "kvx/kvx.h"

namespace kvxtool {

int usageError(const CommandInfo &command, const std::string &message) {
    std::fprintf(stderr, "kvx %s: %s\n\n%s", command.name, message.c_str(), command.usage);
    return kExitUsage;
}

int rejected(const CommandInfo &command, const std::string &message) {
    std::fprintf(stderr, "kvx %s: %s\n", command.name, message.c_str());
    return kExitRejected;
}

void warn(const CommandInfo &command, const std::string &message) {
    std::fprintf(stderr, "kvx %s: warning: %s\n", command.name, message.c_str());
}

int showHelp(const CommandInfo &command) {
    std::fputs(command.usage, stdout);
    return kExitOk;
}

int parseCommandArgs(const CommandInfo &command, int argc, char **argv, const OptionSpec *specs,
                     size_t count, ParsedArgs &args) {
    std::string error;
    if (!parseArgs(argc, argv, specs, count, args, error)) return usageError(command, error);
    if (args.help) return showHelp(command);
    return -1;
}

std::string toHex(const uint8_t *bytes, size_t count) {
    std::string text(2 * count, '0');
    if (count > 0) kvx_BcdToAsc(bytes, static_cast<int32_t>(count), &text[0]);
    return text;
}

bool parseKey(const CommandInfo &command, const char *option, const char *text, uint8_t key[8]) {
    std::vector<uint8_t> bytes;
    HexError error;
    const bool ok = parseHex(text, std::char_traits<char>::length(text), bytes, error) &&
                    bytes.size() == 8;
    if (ok) {
        for (int i = 0; i < 8; ++i) key[i] = bytes[static_cast<size_t>(i)];
    } else {
        rejected(command, std::string("the ") + option + " value must be 16 hexadecimal digits");
    }
    if (!bytes.empty()) wipeSecret(bytes.data(), bytes.size());
    return ok;
}

int readHexOperand(const CommandInfo &command, const char *what, const char *argument,
                   std::vector<uint8_t> &bytes) {
    std::string text;
    HexError error;
    if (!readSource(argument, text, error) || !parseHex(text.data(), text.size(), bytes, error))
        return rejected(command, std::string(what) + ": " + describeHexError(error));
    return -1;
}

int readHexBlock(const CommandInfo &command, const char *what, const char *argument, size_t size,
                 uint8_t *out) {
    std::vector<uint8_t> bytes;
    const int rc = readHexOperand(command, what, argument, bytes);
    if (rc >= 0) return rc;
    const size_t got = bytes.size();
    if (got == size) std::memcpy(out, bytes.data(), size);
    if (got > 0) wipeSecret(bytes.data(), got);
    if (got != size)
        return rejected(command, std::string(what) + " must be " + std::to_string(size) +
                                     " bytes (" + std::to_string(2 * size) +
                                     " hexadecimal digits), got " + std::to_string(got));
    return -1;
}

bool operandFrom(const ParsedArgs &args, size_t first, std::string &operand) {
    if (args.positional.size() <= first) return false;
    operand.clear();
    for (size_t i = first; i < args.positional.size(); ++i) {
        if (i > first) operand.push_back(' ');
        operand += args.positional[i];
    }
    return true;
}

int readHexArgs(const CommandInfo &command, const char *what, const ParsedArgs &args,
                size_t first, std::vector<uint8_t> &bytes) {
    std::string operand;
    const bool given = operandFrom(args, first, operand);
    return readHexOperand(command, what, given ? operand.c_str() : nullptr, bytes);
}

int readHexArgsBlock(const CommandInfo &command, const char *what, const ParsedArgs &args,
                     size_t first, size_t size, uint8_t *out) {
    std::string operand;
    const bool given = operandFrom(args, first, operand);
    return readHexBlock(command, what, given ? operand.c_str() : nullptr, size, out);
}

}  // namespace kvxtool
