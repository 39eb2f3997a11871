#include "json.h"

#include <cstdio>
#include <cstdlib>

namespace kvxtool {

namespace {

class Reader {
public:
    Reader(const char *text, size_t length) : p_(text), end_(text + length) {}

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }
    bool atEnd() const { return p_ == end_; }
    bool take(char c) {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skipSpace();
        return p_ < end_ && *p_ == c;
    }
    size_t offset(const char *start) const { return static_cast<size_t>(p_ - start); }

    // A JSON string; false for anything malformed.
    bool string(std::string &out) {
        if (!take('"')) return false;
        std::string value;
        while (p_ < end_) {
            const auto c = static_cast<unsigned char>(*p_++);
            if (c == '"') {
                out.swap(value);
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                value.push_back(static_cast<char>(c));
                continue;
            }
            if (p_ == end_) return false;
            const char e = *p_++;
            switch (e) {
            case '"': value.push_back('"'); break;
            case '\\': value.push_back('\\'); break;
            case '/': value.push_back('/'); break;
            case 'b': value.push_back('\b'); break;
            case 'f': value.push_back('\f'); break;
            case 'n': value.push_back('\n'); break;
            case 'r': value.push_back('\r'); break;
            case 't': value.push_back('\t'); break;
            case 'u': {
                unsigned cp;
                if (!hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low;
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                    p_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                appendCodePoint(value, cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

private:
    bool hex4(unsigned &value) {
        if (end_ - p_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            int d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return false;
            value = value << 4 | static_cast<unsigned>(d);
        }
        return true;
    }

    // Code points up to 0xFF stand for one byte each; see the header.
    static void appendCodePoint(std::string &out, unsigned cp) {
        if (cp <= 0xFF) {
            out.push_back(static_cast<char>(cp));
        } else if (cp <= 0x7FF) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp <= 0xFFFF) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    const char *p_;
    const char *end_;
};

// A field number as a member name: an optional "-" and 1 to 9 digits.
bool fieldNumber(const std::string &name, long &number) {
    size_t i = name.size() > 0 && name[0] == '-' ? 1 : 0;
    if (name.size() == i || name.size() - i > 9) return false;
    for (size_t k = i; k < name.size(); ++k)
        if (name[k] < '0' || name[k] > '9') return false;
    number = std::strtol(name.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool parseMessageJson(const char *text, size_t length, MessageJson &out, std::string &error) {
    Reader in(text, length);
    MessageJson result;
    bool haveFields = false;
    auto fail = [&](const std::string &why) {
        error = "JSON input, byte " + std::to_string(in.offset(text) + 1) + ": " + why;
        return false;
    };
    if (!in.take('{')) return fail("expected an object");
    if (!in.take('}')) {
        do {
            std::string member;
            if (!in.string(member)) return fail("expected a member name in quotes");
            if (!in.take(':')) return fail("expected ':'");
            if (member == "mti") {
                if (result.hasMti) return fail("\"mti\" is given twice");
                if (!in.string(result.mti)) return fail("\"mti\" must be a string");
                result.hasMti = true;
            } else if (member == "fields") {
                if (haveFields) return fail("\"fields\" is given twice");
                haveFields = true;
                if (!in.take('{')) return fail("\"fields\" must be an object");
                if (!in.take('}')) {
                    do {
                        std::string name;
                        long number = 0;
                        if (!in.string(name)) return fail("expected a field number in quotes");
                        if (!fieldNumber(name, number))
                            return fail("field name \"" + name.substr(0, 12) + "\" is not a number");
                        for (const auto &f : result.fields)
                            if (f.first == number)
                                return fail("field " + std::to_string(number) + " is given twice");
                        if (!in.take(':')) return fail("expected ':'");
                        std::string value;
                        if (!in.string(value))
                            return fail("the value of field " + std::to_string(number) +
                                        " must be a string");
                        result.fields.emplace_back(number, std::move(value));
                    } while (in.take(','));
                    if (!in.take('}')) return fail("expected ',' or '}' in \"fields\"");
                }
            } else {
                return fail("unknown member \"" + member.substr(0, 20) +
                            "\" (only \"mti\" and \"fields\")");
            }
        } while (in.take(','));
        if (!in.take('}')) return fail("expected ',' or '}'");
    }
    in.skipSpace();
    if (!in.atEnd()) return fail("text after the object");
    out = std::move(result);
    return true;
}

std::string jsonString(const char *bytes, size_t count) {
    std::string out = "\"";
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace kvxtool
