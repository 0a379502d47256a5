/*
 * Builds the HTML pages of the soak run as strings. The catalogue page reports its own load
 * through the bridge. It then polls the next-document path, asks the program to download each id
 * it receives and reports the reply, pausing 2.1 s between downloads. The list page gets a hook
 * that reports its row count back to the catalogue server and then closes the window.
 */
#include "soak_pages.h"

namespace soak {

std::string CataloguePage() {
    // A poll answered with anything but 200 means no document is waiting yet, and the page asks
    // again 100 ms later.
    return std::string(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>soak<script>\n"
               "function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }\n"
               "async function report(fn, reply) {\n"
               "  await fetch('/bridge/report?fn=' + encodeURIComponent(fn) + '&reply=' +\n"
               "              encodeURIComponent(String(reply)));\n"
               "}\n"
               "window.addEventListener('load', async function () {\n"
               "  await report('loadCompleteNotice', external.CallFunction('', "
               "'loadCompleteNotice', '{}'));\n"
               "  for (;;) {\n"
               "    var next = await fetch('") +
           kNextDocumentPath +
           "');\n"
           "    if (next.status != 200) { await pause(100); continue; }\n"
           "    var id = (await next.text()).trim();\n"
           "    var params = JSON.stringify({id: id, filename: 'soak.docx', expensesType: "
           "'免费'});\n"
           "    await report('downFile:' + id, external.CallFunction('', 'downFile', params));\n"
           "    await pause(2100);\n"
           "  }\n"
           "});\n"
           "</script></body></html>";
}

std::string ListPageThatReportsAndCloses(const std::string& listPage,
                                         const std::string& catalogueBase) {
    // The hook wraps window.api.myDownloads, so the rows are counted after the original has drawn
    // the records. Because of no-cors, the report goes out without a readable answer, and the
    // close follows once the fetch settles.
    const std::string hook =
        "<script>\n"
        "(function () {\n"
        "  var show = window.api.myDownloads;\n"
        "  window.api.myDownloads = function (records) {\n"
        "    show(records);\n"
        "    var rows = document.getElementById('rows').children.length;\n"
        "    fetch('" +
        catalogueBase + "/bridge/report?fn=" + kListedReport +
        "&reply=' + rows, {mode: 'no-cors'})\n"
        "      .then(function () { document.getElementById('close').click(); });\n"
        "  };\n"
        "})();\n"
        "</script>\n";
    const size_t end = listPage.rfind("</body>");
    // A page with no closing body tag cannot take the hook, and the caller receives an empty
    // string instead.
    if (end == std::string::npos) return std::string();
    return listPage.substr(0, end) + hook + listPage.substr(end);
}

}  // namespace soak
