// The kvx tool's option parsing on arbitrary argument vectors (the input
// split at NUL bytes). Whatever it is given, parseArgs either fills its
// result consistently or refuses with an error naming no value (values may
// be keys or PINs) and the result untouched.
#include <cstdint>
#include <string>
#include <vector>

#include "args.h"
#include "fuzz_check.h"

namespace {

// Options shaped like the tool's commands take.
const kvxtool::OptionSpec kSpecs[] = {
    {"key", true}, {"pin", true}, {"mode", true}, {"field", true}, {"json", false}, {"verbose", false},
};
constexpr size_t kSpecCount = sizeof kSpecs / sizeof kSpecs[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 2048) return 0;
    std::vector<std::string> words{"cmd"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(current);
    std::vector<const char *> argv;
    for (const auto &w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    kvxtool::ParsedArgs out;
    out.positional.push_back("untouched");
    std::string error;
    const bool ok = kvxtool::parseArgs(argc, argv.data(), kSpecs, kSpecCount, out, error);

    // The same words with every value replaced: values (after "=" in an
    // option, or words that are not options) steer nothing, so the outcome
    // and the error are the same, and so no error can quote a value.
    std::vector<std::string> masked{"cmd"};
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string &w = words[i];
        const bool option = w.size() > 1 && w[0] == '-' && !(w[1] >= '0' && w[1] <= '9');
        const size_t eq = w.find('=');
        if (!option)
            masked.push_back("V");
        else if (w.rfind("--", 0) == 0 && eq != std::string::npos)
            masked.push_back(w.substr(0, eq + 1) + "V");
        else
            masked.push_back(w);
    }
    std::vector<const char *> maskedArgv;
    for (const auto &w : masked) maskedArgv.push_back(w.c_str());
    maskedArgv.push_back(nullptr);
    kvxtool::ParsedArgs maskedOut;
    std::string maskedError;
    const bool maskedOk =
        kvxtool::parseArgs(argc, maskedArgv.data(), kSpecs, kSpecCount, maskedOut, maskedError);
    FUZZ_CHECK(maskedOk == ok);

    if (!ok) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(out.positional.size() == 1 && out.positional[0] == "untouched" && out.given.empty());
        FUZZ_CHECK(maskedError == error);
        return 0;
    }

    FUZZ_CHECK(out.given.size() == out.values.size());
    for (size_t i = 0; i < out.given.size(); ++i) {
        const kvxtool::OptionSpec *s = out.given[i];
        FUZZ_CHECK(s >= kSpecs && s < kSpecs + kSpecCount);
        if (!s->takesValue) FUZZ_CHECK(out.values[i].empty());
        for (size_t j = 0; j < i; ++j) FUZZ_CHECK(out.given[j] != s);  // never twice
        FUZZ_CHECK(out.flag(s->name));
        FUZZ_CHECK(out.value(s->name) != nullptr && out.values[i] == out.value(s->name));
    }
    for (const auto &s : kSpecs)
        if (!out.flag(s.name)) FUZZ_CHECK(out.value(s.name) == nullptr);
    // Every positional argument is one of the words given.
    for (const auto &p : out.positional) {
        bool found = false;
        for (size_t i = 1; i < words.size() && !found; ++i) found = words[i] == p;
        FUZZ_CHECK(found);
    }
    FUZZ_CHECK(out.positional.size() + out.given.size() <= words.size() - 1);
    return 0;
}
