// Hostile parameters for page functions, made by the page's own script (a
// 10 MB text has no place in a page's source): nesting far deeper than any
// JSON reader's limit, a long text (10 MB), texts that are no valid UTF-8 once
// they leave the page (lone surrogates), members of the wrong types, JSON
// that is no object, and arguments that are not texts at all.
#pragma once

#include <string>

namespace mainprogram {

constexpr int kHostileTexts = 13;

// Megabytes of the long text. The address-sanitized build is unoptimised
// and copies a page call's text character by character at about a tenth of
// the speed, several times on its way through the bridge: one 10 MB call
// takes it half a minute on loaded cores. Its long text is 1 MB, still far
// beyond any fixed buffer or message size on that way.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLongTextMegabytes = 1;
#else
constexpr int kLongTextMegabytes = 10;
#endif

// Script text defining `hostileTexts`, an array of kHostileTexts values.
inline std::string HostileTextsScript() {
    return "var hostileTexts = [\n"
           "  '['.repeat(100000),\n"
           "  '{\"id\":'.repeat(100000),\n"
           "  '{\"url\":\"' + 'x'.repeat(" +
           std::to_string(kLongTextMegabytes) +
           " * 1024 * 1024) + '\"}',\n"
           "  '{\"id\":\"\\uD800\",\"url\":\"https://a/\\uDFFF\",\"filename\":\"\\uDC00.docx\"}',\n"
           "  '{\"id\":{},\"url\":[],\"path\":5,\"filename\":{\"a\":1},\"expensesType\":[]}',\n"
           "  '{\"id\":99999999999999999999999,\"url\":1e400,\"filename\":true}',\n"
           "  '[1,2,3]',\n"
           "  '5',\n"
           "  'null',\n"
           "  '',\n"
           "  12345,\n"
           "  null,\n"
           "  {id: 101},\n"
           "];\n";
}

// Script text defining `pause(ms)` and `report(fn, reply)`, which reports
// an answer (its first 200 characters) to `base` + "/bridge/report". Under
// heavy load the engine at times fails a request or never settles it: a
// report is then sent again (the test counts distinct names).
inline std::string ReportScript(const std::string& baseJson) {
    return "var base = " + baseJson +
           ";\n"
           "function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }\n"
           "async function report(fn, reply) {\n"
           "  var address = base + '/bridge/report?fn=' + encodeURIComponent(fn) +\n"
           "                '&reply=' + encodeURIComponent(String(reply).slice(0, 200));\n"
           "  for (;;) {\n"
           "    try {\n"
           "      var sent = await Promise.race([fetch(address, {mode: 'no-cors'}).then(\n"
           "          function () { return true; }), pause(5000).then(function () {\n"
           "          return false; })]);\n"
           "      if (sent) return;\n"
           "    } catch (e) {\n"
           "      await pause(100);\n"
           "    }\n"
           "  }\n"
           "}\n";
}

}  // namespace mainprogram
