// An ordered list of narrow key/value pairs: the form body or the JSON
// parameter text of one service call. The list does not convert text; the
// same key may occur more than once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ParamList {
public:
    // Appends the pair at the end. A null key counts as the empty key.
    void Add(const char* key, const std::string& value);
    // Appends the value written in decimal.
    void AddInt64(const char* key, int64_t value);
    // Value of the first pair, in the present order, whose key is equal;
    // false and `value` untouched when there is none.
    bool Find(const char* key, std::string& value) const;
    // Sorts the list in place by key (byte order, stable), then writes each
    // pair with a non-empty value as key=value& with key and value
    // URL-encoded. Empty for a list without such pairs.
    std::string ToBody();
    // One compact JSON object of string members, a later pair replacing an
    // earlier one of the same key; empty text for an empty list.
    std::string ToJson() const;
    void Clear() { pairs_.clear(); }

    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};
