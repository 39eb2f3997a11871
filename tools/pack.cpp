// kvx pack: a record set from N=VALUE arguments or describe's JSON, packed
// by the library and printed as hex.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codec/digits.h"
#include "codec/field_table.h"
#include "commands.h"
#include "common.h"
#include "hexinput.h"
#include "json.h"
#include "kvx/kvx.h"
#include "message_view.h"

namespace kvxtool {

namespace {

const CommandInfo kPack = {
    "pack",
    "usage: kvx pack [--json FILE|-] [N=VALUE ...]\n"
    "\n"
    "Clears a record, sets field 0 (the 4-character message type) and the fields\n"
    "given with kvx_setbit, in field order, packs it with kvx_isotostr and prints\n"
    "the wire message as upper-case hex. Values are characters: packed fields\n"
    "take digits (and A-F), character fields any text.\n"
    "\n"
    "  --json FILE  read {\"mti\": \"0200\", \"fields\": {\"3\": \"000000\", ...}}, the\n"
    "               form 'kvx describe --json' prints, from FILE ('-': standard\n"
    "               input); N=VALUE arguments then add or replace fields\n"
    "\n"
    "Example: kvx pack 0=0200 3=000000 11=123456 41=TERM0001\n"
    "A field the library refuses (no such field, no room) exits with 1.\n"
    "Exit: 0 packed, 1 rejected, 2 usage error.\n",
};

const OptionSpec kOptions[] = {{"json", true}};

// Warns about the first of the first `count` characters of `value` that is
// not a hexadecimal digit, with the half-byte the library packs it as.
void warnNonHex(const std::string &where, const std::string &value, size_t count) {
    for (size_t i = 0; i < value.size() && i < count; ++i)
        if (hexDigit(static_cast<unsigned char>(value[i])) < 0) {
            warn(kPack, where + ": character " + std::to_string(i + 1) +
                            " is not a hexadecimal digit; the library packs it as the value " +
                            std::to_string(kvx::digitValueOf(static_cast<unsigned char>(value[i]))));
            return;
        }
}

bool readFile(const char *path, std::string &text, std::string &error) {
    if (!std::strcmp(path, "-")) {
        HexError e;
        if (!readSource(nullptr, text, e)) {
            error = describeHexError(e);
            return false;
        }
        return true;
    }
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    HexError e;
    const bool ok = readStream(file, text, e);
    std::fclose(file);
    if (!ok)
        error = e.kind == HexError::TooLong
                    ? std::string(path) + " is longer than " + std::to_string(kMaxInputBytes) + " bytes"
                    : std::string("cannot read ") + path;
    return ok;
}

// Warnings about what the library does silently with a value it accepts.
void warnAbout(long field, const std::string &value) {
    if (field < 2 || field > 128) return;
    const std::string where = "field " + std::to_string(field);
    const kvx::FieldSpec &spec = kvx::FieldTable[field];
    if (value.empty()) {
        warn(kPack, where + ": empty value; the field stays absent");
        return;
    }
    if (static_cast<long>(value.size()) > spec.maxLength)
        warn(kPack, where + ": " + std::to_string(value.size()) + " characters given; the field "
                        "holds " + std::to_string(spec.maxLength) + ", the library keeps the first " +
                        std::to_string(spec.maxLength));
    if (kvx::isPacked(spec.encoding)) warnNonHex(where, value, static_cast<size_t>(spec.maxLength));
    if (isMaskedField(static_cast<int>(field)) && value.find('*') != std::string::npos)
        warn(kPack, where + " contains '*': a masked value? ('kvx describe --unmask' shows the "
                            "real one)");
    if (field >= 65 && field <= 127)
        warn(kPack, where + " is set but never packed: the wire message carries fields 2 to 64 "
                            "and 128");
}

}  // namespace

int runPack(int argc, char **argv) {
    ParsedArgs args;
    const int rc = parseCommandArgs(kPack, argc, argv, kOptions, 1, args);
    if (rc >= 0) return rc;

    // Field number to value; the last one given for a number wins.
    std::map<long, std::string> values;
    if (const char *path = args.value("json")) {
        std::string text, error;
        if (!readFile(path, text, error)) return rejected(kPack, error);
        MessageJson json;
        if (!parseMessageJson(text.data(), text.size(), json, error)) return rejected(kPack, error);
        if (json.hasMti) values[0] = json.mti;
        for (auto &f : json.fields) values[f.first] = std::move(f.second);
    }
    for (const std::string &arg : args.positional) {
        const size_t equals = arg.find('=');
        if (equals == std::string::npos || equals == 0)
            return usageError(kPack, "arguments are N=VALUE, with N a field number");
        const std::string number = arg.substr(0, equals);
        char *end = nullptr;
        errno = 0;
        long field = std::strtol(number.c_str(), &end, 10);
        if (*end != '\0' || number[0] == '+' || number[0] == ' ')
            return usageError(kPack, "'" + number.substr(0, 12) + "' is not a field number");
        if (errno == ERANGE || field > INT_MAX || field < INT_MIN)
            return rejected(kPack, "field " + number.substr(0, 12) +
                                       ": refused by the library: no such field (0 and 2 to 128)");
        values[field] = arg.substr(equals + 1);
    }
    const auto mti = values.find(0);
    if (mti == values.end())
        return usageError(kPack, "no message type: give 0=MTI or \"mti\" in the JSON");
    if (mti->second.size() != 4)
        return rejected(kPack, "field 0: the message type is 4 characters, got " +
                                   std::to_string(mti->second.size()));

    warnNonHex("field 0", mti->second, 4);

    MessageRecord record;
    kvx_clearbit(&record);
    for (const auto &entry : values) {
        const long field = entry.first;
        const std::string &value = entry.second;
        warnAbout(field, value);
        const int32_t fillBefore = record.fill;
        if (kvx_setbit(&record, static_cast<int32_t>(field), value.data(),
                       static_cast<int32_t>(value.size())) == 0)
            continue;
        const std::string where = "field " + std::to_string(field);
        if (field == 1)
            return rejected(kPack, where + ": refused by the library (bit 1 announces a secondary "
                                           "bitmap, which is never written)");
        if (field < 0 || field > 128)
            return rejected(kPack, where + ": refused by the library: no such field (0 and 2 to 128)");
        const kvx::FieldSpec &spec = kvx::FieldTable[field];
        const long stored = spec.lengthKind == LEN_FIXED
                                ? spec.maxLength
                                : std::min<long>(static_cast<long>(value.size()), spec.maxLength);
        return rejected(kPack, where + ": refused by the library: no room (" +
                                   std::to_string(fillBefore) + " bytes in use + length " +
                                   std::to_string(stored) + " reaches " +
                                   std::to_string(KVX_DATA_SIZE) + ")");
    }
    if (values.count(64) && values.count(128) && !values[64].empty() && !values[128].empty())
        warn(kPack, "fields 64 and 128 are both set: the message is 8 bytes longer than its "
                    "bitmap says, and unpacking reads field 64 only");

    uint8_t message[KVX_MAX_MESSAGE];
    const int32_t size = kvx_isotostr(message, &record);
    if (size < 0) return rejected(kPack, "the library could not pack the record");
    std::printf("%s\n", toHex(message, static_cast<size_t>(size)).c_str());
    return kExitOk;
}

}  // namespace kvxtool
