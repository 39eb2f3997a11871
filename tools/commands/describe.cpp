// kvx describe: a wire message, field by field, as the library unpacks it.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "byte_operand.h"
#include "commands.h"
#include "dialect_json.h"
#include "emv_check.h"
#include "frames.h"
#include "json.h"
#include "key_source.h"
#include "message.h"
#include "tlv_view.h"

namespace kvxtool {

namespace {

const char kUsage[] =
    "usage: kvx describe [--dialect NAME|FILE] [--json] [--unmask] [--imk KEY] [FRAME OPTIONS]\n"
    "                    [HEX|-]\n"
    "       kvx describe --binary [--dialect NAME|FILE] [--json] [--unmask] [FRAME OPTIONS]\n"
    "                    [FILE|-]\n"
    "\n"
    "Unpacks a wire message with the library (kvx_msg_unpack) and shows the\n"
    "dialect, the message type, the bitmap, the length and one line per field:\n"
    "number, byte offset, format (class, length, encodings), length, name and\n"
    "value: the characters as they stand, padding included, b fields (and bytes\n"
    "that are not printable text) as hex. The message is hex from the argument\n"
    "(a leading 0x is accepted), or from standard input when it is absent or '-'.\n"
    "\n"
    "  --binary  the message is raw bytes, from FILE or standard input\n"
    "  --dialect NAME|FILE\n"
    "            the wire format ('kvx dialect --help'): a built-in dialect (kvx,\n"
    "            iso87ascii, iso87binary) or a dialect file. Without it, the\n"
    "            KVX_DIALECT setting (a name or a file), else kvx, the library's\n"
    "            own format (the bytes of kvx_strtoiso)\n"
    "  --json    print one JSON object: \"dialect\", \"mti\", and \"fields\" with one\n"
    "            object per field: \"name\", \"offset\", \"format\", \"class\",\n"
    "            \"length\" and either \"value\" (every byte printable ASCII) or\n"
    "            \"hex\"; the values are the field's bytes exactly, so 'kvx pack\n"
    "            --json' under the same dialect gives the message back. A\n"
    "            composite field (a dialect file's \"subfields\") also has\n"
    "            \"subfields\": an object per subfield, by its path name, with\n"
    "            \"offset\" (in the field's value), \"format\", \"length\", the\n"
    "            value, and its own \"subfields\" when it is composite; in the\n"
    "            text form they are indented under their field\n"
    "  --unmask  show card data in full: fields 2 and 34 (PANs: the first 6 and last\n"
    "            4 digits stay, at least 6 are hidden; hidden whole when not\n"
    "            digits), 35, 36, 45 and 52 (hidden whole) are masked by default\n"
    "            and marked \"masked\": true in JSON, and so are the card data\n"
    "            inside field 55 (see 'kvx tlv --help'); a subfield of card data\n"
    "            (its row marked \"cardData\", or a BER-TLV tag that 'kvx tlv' masks)\n"
    "            is hidden whole, and so is the composite field that holds it; a\n"
    "            field 55 or a BER-TLV subfield value that does not read as a list\n"
    "            to its end shows its length alone, \"(N bytes, not BER-TLV)\"\n"
    "  --imk KEY check field 55's ARQC (9F26) under this issuer master key (hex,\n"
    "            env:NAME or file:PATH; never shown) for the card of fields 2 and 23,\n"
    "            with the profile its AID and IAD name ('kvx emv --help'), and say so\n"
    "            beside 9F26 (\"arqcCheck\" in JSON)\n"
    "\n"
    "Field 55 is shown as the list of EMV data objects it holds (its bytes, or\n"
    "the bytes its hexadecimal characters give), one line each under the field\n"
    "(\"tlv\" in JSON), as 'kvx tlv' shows them.\n"
    "\n"
    "Frame options: the input is one frame around the message ('kvx frame\n"
    "--help'), shown on a line of its own (\"frame\" in JSON); the field offsets\n"
    "count from the message's first byte.\n"
    "  --frame KIND     the frame's length header: binary2, bcd2, ascii4 or hex4\n"
    "  --tpdu           a TPDU follows the header\n"
    "  --counts-header  the header's value counts its own bytes too\n"
    "  --max N          the longest message taken (default 8192 bytes)\n"
    "\n"
    "A message shorter than its bitmap and prefixes say, or one that breaks the\n"
    "unpacking bound or the dialect, exits with 1 after the fields decoded before\n"
    "the failing one, naming that field and its byte offset, and the built-in\n"
    "dialect that reads the message whole if one does. Odd length prefixes,\n"
    "lengths above a field's maximum, bit 1 and bytes after the last field are\n"
    "decoded as the library does and warned about.\n"
    "Exit: 0 decoded, 1 rejected, 2 usage error.\n";

const OptionSpec kOptions[] = {{"json", false},  {"unmask", false},        {"binary", false},
                               {"frame", true},  {"tpdu", false},          {"counts-header", false},
                               {"max", true},    {"dialect", true},        {"imk", true, false, &kEmvMasterKeyUse},
                               {"kbpk", true}};

// The frame's line of the text form: its header, TPDU and where the message
// begins.
void printFrameText(const FrameInfo &info) {
    std::string line = std::string(frameKindName(info.format.header)) + " header, " +
                       std::to_string(info.frame.length) + " bytes";
    if (!info.tpdu.empty()) {
        uint8_t reply[KVX_FRAME_TPDU_SIZE];
        kvx_tpdu_reply(info.tpdu.data(), reply);
        line += ", TPDU " + toHex(info.tpdu.data(), info.tpdu.size()) + " (a reply's: " +
                toHex(reply, sizeof reply) + ")";
    }
    line += ", message from byte " + std::to_string(info.frame.messageOffset);
    std::printf("frame         %s\n", line.c_str());
}

Json frameJson(const FrameInfo &info) {
    Json frame = Json::object();
    frame["header"] = frameKindName(info.format.header);
    frame["length"] = info.frame.length;
    if (!info.tpdu.empty()) frame["tpdu"] = toHex(info.tpdu.data(), info.tpdu.size());
    frame["messageOffset"] = info.frame.messageOffset;
    return frame;
}

int run(Call &call) {
    std::vector<uint8_t> bytes = byteOperand(call, "the message", "the message");
    const bool framed = call.value("frame") != nullptr;
    FrameInfo frame;
    if (framed) {
        bytes = unwrapFrame(call, bytes, frame);
    } else {
        for (const char *option : {"tpdu", "counts-header", "max"})
            if (call.flag(option)) usageError(std::string("--") + option + " goes with --frame");
    }
    const auto size = static_cast<int32_t>(bytes.size());
    bytes.push_back(0);  // a valid address even for an empty message; never read

    // The message as JSON or as text, after the frame's part when framed;
    // then the refusal when it did not unpack.
    auto show = [&](const Json &json, const std::function<void()> &text) {
        if (call.flag("json")) {
            Json out = Json::object();
            if (framed) out["frame"] = frameJson(frame);
            out.update(json);
            std::fputs(dumpJson(out).c_str(), stdout);
        } else {
            if (framed) printFrameText(frame);
            text();
        }
    };
    MessageView message = decodeMessage(messageDialect(call), bytes.data(), size);
    for (const std::string &w : warningTexts(message)) call.warn(w);
    for (const std::string &w : addField55View(message, call.flag("unmask"))) call.warn(w);
    if (call.value("imk") != nullptr) {
        Secret imk;
        call.key("imk", kKey16, imk);
        addArqcCheck(message, imk.data());
    }
    if (!call.flag("unmask")) maskMessage(message);
    show(messageJson(message), [&message] { printMessageText(stdout, message); });
    if (message.report.status != KVX_UNPACK_OK) rejected(failureText(message));
    return kExitOk;
}

}  // namespace

extern const Command kDescribeCommand = {"describe", "show a wire message field by field", kUsage,
                                         kOptions, run, {}};

}  // namespace kvxtool
