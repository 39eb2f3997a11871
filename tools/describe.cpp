// kvx describe: a wire message, field by field, as the library unpacks it.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "json.h"
#include "kvx/kvx.h"
#include "message_view.h"

namespace kvxtool {

namespace {

const CommandInfo kDescribe = {
    "describe",
    "usage: kvx describe [--json] [--unmask] [HEX|-]\n"
    "\n"
    "Unpacks a wire message (hex from the argument, or standard input when it is\n"
    "absent or '-') with the library and shows the message type, the bitmap and\n"
    "one line per field: number, byte offset, length kind, stored length, name\n"
    "and the value as kvx_getbit reads it.\n"
    "\n"
    "  --json    print one JSON object {\"mti\": ..., \"fields\": {\"3\": ...}}\n"
    "  --unmask  show fields 2, 35, 36, 45 and 52 in full (masked by default:\n"
    "            field 2 keeps its first 6 and last 4 digits)\n"
    "\n"
    "A message shorter than its bitmap and prefixes say, or one that breaks the\n"
    "unpacking bound, exits with 1 after the fields decoded before the failing\n"
    "one, naming that field and its byte offset. Odd length prefixes and lengths\n"
    "above a field's maximum are decoded as the library does and warned about.\n"
    "Exit: 0 decoded, 1 rejected, 2 usage error.\n",
};

const OptionSpec kOptions[] = {{"json", false}, {"unmask", false}};

// The library's record must hold exactly the fields the walk read.
bool agrees(const MessageRecord &record, const MessageLayout &layout, int32_t result) {
    if ((result == 0) != (layout.end == WalkEnd::Complete)) return false;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const bool failing = layout.end != WalkEnd::Complete && i + 1 == layout.fields.size();
        if ((record.slots[layout.fields[i].field - 1].present != 0) == failing) return false;
    }
    return true;
}

}  // namespace

int runDescribe(int argc, char **argv) {
    ParsedArgs args;
    const int rc = parseCommandArgs(kDescribe, argc, argv, kOptions, 2, args);
    if (rc >= 0) return rc;
    const bool json = args.flag("json");
    const bool unmask = args.flag("unmask");

    std::vector<uint8_t> message;
    const int readRc = readHexArgs(kDescribe, "message", args, 0, message);
    if (readRc >= 0) return readRc;
    const auto size = static_cast<int32_t>(message.size());
    message.push_back(0);  // a valid address even for an empty message; never read

    const MessageLayout layout = walkMessage(message.data(), size);
    if (layout.end == WalkEnd::ShortHeader) return rejected(kDescribe, describeFailure(layout));

    MessageRecord record;
    const int32_t result = kvx_strtoiso_n(message.data(), size, &record);
    if (!agrees(record, layout, result))
        return rejected(kDescribe, "internal error: the library's unpacking and the tool's walk "
                                   "of the bitmap disagree");

    for (const std::string &w : layoutWarnings(layout)) warn(kDescribe, w);
    if (json) {
        std::string out = "{" + messageJsonMembers(record, layout, unmask);
        if (result != 0) {
            const FieldLayout &f = layout.fields.back();
            const std::string reason = describeFailure(layout);
            out += ", \"error\": {\"field\": " + std::to_string(f.field) +
                   ", \"offset\": " + std::to_string(failureOffset(layout)) + ", \"reason\": " +
                   jsonString(reason.data(), reason.size()) + "}";
        }
        std::printf("%s}\n", out.c_str());
    } else {
        printMessageText(stdout, message.data(), record, layout, unmask);
    }
    std::fflush(stdout);
    if (result != 0) return rejected(kDescribe, describeFailure(layout));
    return kExitOk;
}

}  // namespace kvxtool
