// The settings text of a device model, read by a table of its words: "NAME
// key=value key=value ...". Numeric words carry a range and a setter;
// any other word goes to the model's own reader (its family's words, lists,
// hex strings). One reader for the models that need no more.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct ModelNumberWord {
    const char* name;
    long min;
    long max;
    std::function<void(long)> set;
};

// Reads text, whose first word must be model. other(key, value, error)
// takes the words the table lacks and returns false (with error) for one it
// does not know either. False with error for a word that does not read.
bool ParseModelWords(const std::string& text, const std::string& model, const std::vector<ModelNumberWord>& numbers,
                     const std::function<bool(const std::string&, const std::string&, std::string&)>& other,
                     std::string& error);

// A comma-separated list of hex words (1234,0x5678), each at most max.
bool ParseHexWordList(const std::string& text, long max, std::vector<long>& values);

}  // namespace sim
