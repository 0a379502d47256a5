"""The catalogue host's pages: the document lists and one page per document.

Plain HTML with no outside resources, in Chinese like the product. Each page
announces the end of its loading to the program through the page bridge
(`external.CallFunction("", "loadCompleteNotice", "{}")`); a document page
asks to log in ("getLogin") and to download ("downFile" with "id",
"filename" and "expensesType"). Every bridge call's answer is reported to
`/bridge/report?fn=<name>&reply=<answer>` on the same host, so tests can see
what the program answered a real page.
"""

import html
import json

DOCUMENTS = [
    (101, "年度工作总结报告模板", "docx", "free"),
    (102, "项目进度甘特图", "xlsx", "vip"),
    (103, "商务合作协议范本", "docx", "free"),
    (104, "产品发布会演示文稿", "pptx", "vip"),
    (105, "员工考勤统计表", "xlsx", "free"),
    (106, "市场调研分析报告", "docx", "vip"),
]
BY_ID = {d[0]: d for d in DOCUMENTS}

# The bridge calls of a page: each answer goes back to the host.
BRIDGE_SCRIPT = """<script>
function bridgeCall(fn, params) {
  var reply;
  try {
    reply = external.CallFunction("", fn, JSON.stringify(params || {}));
  } catch (e) {
    reply = "error:" + e;
  }
  var q = "fn=" + encodeURIComponent(fn) + "&reply=" + encodeURIComponent(String(reply));
  fetch("/bridge/report?" + q).catch(function () {});
  return reply;
}
window.addEventListener("load", function () { bridgeCall("loadCompleteNotice"); });
</script>"""

STYLE = """<style>
body { font-family: sans-serif; margin: 24px 32px; color: #1f2430; background: #f5f7fb; }
h1 { font-size: 20px; margin: 0 0 16px; }
ul.docs { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 16px; }
ul.docs li { background: #fff; border: 1px solid #e3e7ee; border-radius: 8px; width: 290px;
             padding: 14px 16px; }
ul.docs a { color: #1f2430; text-decoration: none; font-size: 15px; }
.kind { color: #8a93a3; font-size: 12px; margin-top: 6px; }
.vip { color: #e6a23c; }
button { background: #498afd; color: #fff; border: 0; border-radius: 6px; padding: 8px 22px;
         font-size: 14px; margin-right: 12px; }
p.user, p.path { color: #8a93a3; font-size: 12px; }
</style>"""


def page(title, who, path, body):
    """A whole page: title, the login line, the content and the bridge."""
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>%s</head>"
            "<body><h1>%s</h1>%s%s<p class=\"path\">%s</p>%s</body></html>\n"
            % (title, STYLE, title, who, body, html.escape(path), BRIDGE_SCRIPT))


def list_body():
    items = []
    for doc_id, title, kind, price in DOCUMENTS:
        price_text = "<span class=\"vip\">会员</span>" if price == "vip" else "免费"
        items.append("<li><a href=\"/id/%d.html\">%s</a><div class=\"kind\">%s · %s</div></li>"
                     % (doc_id, title, kind.upper(), price_text))
    return "<ul class=\"docs\">%s</ul>" % "".join(items)


def document_id(path):
    """The id of "/id/<n>.html", or None."""
    if not (path.startswith("/id/") and path.endswith(".html")):
        return None
    digits = path[len("/id/"):-len(".html")]
    return int(digits) if digits.isdigit() else None


def document_body(doc_id):
    _, title, kind, price = BY_ID[doc_id]
    request = {"id": str(doc_id), "filename": "%s.%s" % (title, kind),
               "expensesType": "收费" if price == "vip" else "免费"}
    return ("<p>格式：%s　类型：%s</p>"
            "<button id=\"download\" onclick='bridgeCall(\"downFile\", %s)'>立即下载</button>"
            "<button id=\"login\" onclick='bridgeCall(\"getLogin\")'>登录</button>"
            "<p><a href=\"/exelist/1-0-0-0-0-0.html\">返回文档列表</a></p>"
            % (kind.upper(), "会员文档" if price == "vip" else "免费文档",
               html.escape(json.dumps(request, ensure_ascii=False), quote=True)))


def document_title(doc_id):
    return BY_ID[doc_id][1] if doc_id in BY_ID else None
