// The service's JSON reply {"code", "msg", "data"}: the code, the message and
// the scalar members of "data" as text, read back by key.
#pragma once

#include <cstdint>
#include <string>

#include "param_list.h"

class ApiResponse {
public:
    int code = -1000;
    std::string msg;
    int64_t serverTime = 0;  // the reply's top-level "time"; 0 when it has none
    ParamList data;

    // Reads a UTF-8 JSON reply. False when the text does not parse, "code"
    // is missing or not a scalar, "msg" is not a scalar, "data" is not an
    // object, or a member of "data" is an array or an object (the members
    // before it are kept). Never throws.
    bool Parse(const std::string& text);

    // Value of a data member. The numeric forms read leading decimal digits
    // with an optional sign (0 when there are none), like atoi, _atoi64 and
    // atof. False and `value` untouched when the member is absent.
    bool GetString(const char* key, std::string& value) const;
    bool GetInt(const char* key, int& value) const;
    bool GetInt64(const char* key, int64_t& value) const;
    bool GetFloat(const char* key, float& value) const;

    // Empties data and msg.
    void Clear();
};

// The leading decimal integer of a text (blanks skipped, optional sign,
// saturated at the type's limits); 0 when it starts with no digit.
int64_t LeadingInt64(const std::string& text);
int LeadingInt(const std::string& text);

// The service's clock at a reply in seconds since 1970 UTC: the reply's
// "time", or the local clock on the same scale when the reply has none, so
// values computed from it never mix scales.
int64_t ServerSecondsOrLocal(const ApiResponse& reply);
