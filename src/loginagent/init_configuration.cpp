#include "init_configuration.h"

#include <json/json.h>

std::string BuildInitConfiguration(const std::string& appId, const std::string& key,
                                   const std::string& mchId) {
    Json::Value root(Json::objectValue);
    root["appid"] = appId;
    root["key"] = key;
    root["mchId"] = mchId;
    // The styled form: three blanks per level, " : " between name and value.
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "   ";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, root) + "\n";
}
