/*
 * Turns the one-line settings text of a device model into field values. ParseModelWords splits it
 * at white space and offers each key to a table of ranged numbers first, then to the caller's
 * fallback. ParseKLineUnitWords runs the same loop with a fallback that takes fault-codes itself
 * and passes other keys to ParseKLineFamilyWord.
 */
#include "lib/model_words.h"

#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

constexpr int kAnyBase = 0;
constexpr int kHexBase = 16;

// With base 0 the prefix chooses: 10 is ten, 0x10 is 16, 010 is 8. The end test refuses 12x, for
// which strtol alone would return 12.
bool Number(const std::string& text, int base, long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, base);
    return end && *end == '\0';
}

}  // namespace

bool ParseModelWords(const std::string& text, const std::string& model, const std::vector<ModelNumberWord>& numbers,
                     const std::function<bool(const std::string&, const std::string&, std::string&)>& other,
                     std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != model) {
        error = "not a " + model + " model: '" + text + "'";
        return false;
    }
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad " + model + " setting '" + word + "'";
            return false;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        bool known = false;
        for (const ModelNumberWord& n : numbers) {
            if (key != n.name) continue;
            known = true;
            long v = 0;
            if (!Number(value, kAnyBase, v) || v < n.min || v > n.max) {
                error = "bad " + model + " setting " + key + "='" + value + "'";
                return false;
            }
            // Takes effect as the word is read, so after a false return the words before the bad
            // one have already been applied.
            n.set(v);
        }
        if (!known && !other(key, value, error)) return false;
    }
    return true;
}

// An empty text or an empty item, as in 12,,34, fails; values may then still hold the items before
// it.
bool ParseHexWordList(const std::string& text, long max, std::vector<long>& values)
{
    std::istringstream items(text);
    std::string item;
    values.clear();
    while (std::getline(items, item, ',')) {
        long v = 0;
        if (!Number(item, kHexBase, v) || v < 0 || v > max) return false;
        values.push_back(v);
    }
    return !values.empty();
}

bool ParseKLineUnitWords(const std::string& text, const std::string& model, const std::vector<ModelNumberWord>& numbers,
                         std::vector<std::uint16_t>& codes, KLineFamilyConfig& family, std::string& error)
{
    constexpr long kMaxWord = 0xFFFF;
    auto other = [&](const std::string& key, const std::string& value, std::string& err) {
        if (key != "fault-codes") return ParseKLineFamilyWord(key, value, family, err);
        std::vector<long> values;
        if (!ParseHexWordList(value, kMaxWord, values)) {
            err = "bad " + model + " setting fault-codes='" + value + "'";
            return false;
        }
        // Reached only when the whole list has been read, so a bad list leaves codes as it was.
        // kMaxWord makes each value fit 16 bits.
        codes.assign(values.begin(), values.end());
        return true;
    };
    return ParseModelWords(text, model, numbers, other, error);
}

}  // namespace sim
