/*
 * Wraps the JSON reader so that a parse error and any exception it throws both end as false, with
 * root reset to null.
 */
#include "json_text.h"

#include <memory>

bool ParseJsonText(const std::string& text, Json::Value& root, bool allowTrailingCommas) {
    try {
        Json::CharReaderBuilder builder;
        builder["allowTrailingCommas"] = allowTrailingCommas;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return true;
    } catch (...) {
    }
    root = Json::Value();
    return false;
}
