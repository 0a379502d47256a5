"""The pages host's account pages: user centre, orders, membership packages
and the user-detail card, as the program's account windows show them.

Each page checks the request's `access-token` header as the real service
would: with a token the service issued and that has not expired, the page
shows the user's data and offers the page functions of its window (log out,
open another window, pay, close); without one, or with a wrong one, it is a
page that asks the user to log in. Every page-bridge answer is reported to
`/bridge/report?fn=<name>&reply=<answer>` on the same host, as the catalogue
pages do, so tests can see what the program answered.
"""

import html

from . import catalogue

ACCOUNT_PATHS = {
    "/user/center.html": "用户中心",
    "/user/orders.html": "我的订单",
    "/package.html": "开通会员",
    "/user/detail.html": "用户资料",
}

PACKAGES = [
    ("月度会员", "30天无限下载", "25.00", "45.00"),
    ("季度会员", "90天无限下载", "68.00", "120.00"),
    ("年度会员", "365天无限下载", "168.00", "360.00"),
]

STYLE = """<style>
html, body { margin: 0; font-family: "Microsoft YaHei", "Noto Sans CJK SC", sans-serif;
             color: #1f2430; background: #ffffff; }
.bar { height: 40px; background: #498afd; color: #fff; display: flex; align-items: center;
       padding: 0 8px 0 16px; font-size: 14px; }
.bar .title { flex: 1; }
.bar button.close { width: 30px; height: 30px; border: 0; background: transparent; color: #fff;
                    font-size: 20px; cursor: pointer; padding: 0; margin: 0; }
.main { padding: 18px 24px; }
h1 { font-size: 18px; margin: 0 0 12px; }
p.user, p.guest, p.path { color: #8a93a3; font-size: 12px; margin: 4px 0; }
.vip { color: #e6a23c; font-weight: bold; }
button { background: #498afd; color: #fff; border: 0; border-radius: 6px; padding: 7px 18px;
         font-size: 13px; margin-right: 10px; cursor: pointer; }
button.plain { background: #f5f7fb; color: #5f6673; }
table { border-collapse: collapse; width: 100%; font-size: 13px; margin-top: 10px; }
th { background: #f5f7fb; color: #8a93a3; font-weight: normal; text-align: left; padding: 8px; }
td { border-bottom: 1px solid #eef1f6; padding: 8px; color: #5f6673; }
ul.packages { list-style: none; padding: 0; display: flex; gap: 18px; }
ul.packages li { border: 1px solid #e3e7ee; border-radius: 10px; width: 200px; padding: 16px;
                 text-align: center; }
.price { color: #f56c6c; font-size: 24px; margin: 8px 0; }
.old { color: #8a93a3; text-decoration: line-through; font-size: 12px; }
.login { text-align: center; padding-top: 40px; }
.card { padding: 8px 16px; }
.card p { margin: 4px 0; font-size: 12px; }
.card .login { padding-top: 4px; }
.card .login h1 { font-size: 14px; margin: 2px 0 6px; }
.card button { padding: 5px 12px; font-size: 12px; margin-right: 6px; }
body.card-page { overflow: hidden; }
</style>"""

# The catalogue pages' bridge (bridgeCall, the load notice, the reports), and
# the namespace the program's scripts are called in.
BRIDGE_SCRIPT = catalogue.BRIDGE_SCRIPT + "<script>window.api = window.api || {};</script>"

DOWNLOADS_SCRIPT = """<script>
// The user centre's own list of the user's downloads, handed over by the
// program; each entry can be opened or deleted by its id.
window.api.myDownloads = function (records) {
  var list = Array.isArray(records) ? records : [];
  var rows = document.getElementById("downloads");
  rows.textContent = "";
  list.forEach(function (r) {
    var tr = document.createElement("tr");
    var title = document.createElement("td");
    title.textContent = r.title;
    tr.appendChild(title);
    var ops = document.createElement("td");
    var open = document.createElement("button");
    open.textContent = "打开";
    open.onclick = function () { bridgeCall("openFile", {id: r.id}); };
    var del = document.createElement("button");
    del.className = "plain";
    del.textContent = "删除";
    del.onclick = function () { bridgeCall("deleteFile", {id: r.id}); };
    ops.appendChild(open);
    ops.appendChild(del);
    tr.appendChild(ops);
    rows.appendChild(tr);
  });
  document.getElementById("downloads-empty").hidden = list.length > 0;
  fetch("/bridge/report?fn=myDownloads&reply=" + list.length).catch(function () {});
};
</script>"""


def _button(label, fn, params=None, plain=False):
    args = "'%s'" % fn
    if params is not None:
        args += ", " + html.escape(params, quote=True)
    return '<button%s onclick="bridgeCall(%s)">%s</button>' % (
        ' class="plain"' if plain else "", args, label)


def _bar(title):
    return ('<div class="bar"><span class="title">%s</span>'
            '<button class="close" title="关闭" onclick="bridgeCall(\'closeWindow\')">×</button>'
            '</div>' % html.escape(title))


def _login_body(small=False):
    text = "" if small else "<p>登录已失效或尚未登录，请登录后查看。</p>"
    return ('<div class="login"><p class="guest">未登录</p><h1>请先登录</h1>%s%s</div>'
            % (text, _button("重新登录", "FailNotice")))


def _who(user):
    vip = '<span class="vip">VIP会员</span>' if user.get("vip") == 1 else "普通用户"
    return '<p class="user">%s</p><p>ID: %s　%s</p>' % (
        html.escape(user["nickname"]), html.escape(user["uuid"]), vip)


def _open_orders_button(pages_base):
    return ('<button onclick="bridgeCall(\'openWindow\', {url: \'%s/user/orders.html\'})">'
            '我的订单</button>' % html.escape(pages_base))


def _center_body(user, pages_base):
    return (_who(user) + "<p>" + _button("开通会员", "openVip") + _open_orders_button(pages_base)
            + "</p><h1>我的下载</h1><table><tbody id=\"downloads\"></tbody></table>"
            '<p class="path" id="downloads-empty">暂无下载记录</p>' + DOWNLOADS_SCRIPT)


def _orders_body(user, orders):
    rows = "".join(
        "<tr><td>%s</td><td>%s</td><td>%s</td><td>%s</td></tr>"
        % (html.escape(o["ordersn"]), html.escape(o["package_name"]), o["price"],
           "已支付" if o["order_status"] == 1 else "待支付")
        for o in orders)
    return (_who(user) + "<table><tr><th>订单号</th><th>套餐</th><th>金额</th><th>状态</th></tr>"
            + rows + "</table><p>" + _button("开通会员", "openVip") + "</p>")


def _package_body(user):
    items = "".join(
        '<li><div class="name">%s</div><div class="kind">%s</div><div class="price">￥%s</div>'
        '<div class="old">￥%s</div><p>%s</p></li>'
        % (name, content, price, old, _button("立即支付", "paySuccessNotice"))
        for name, content, price, old in PACKAGES)
    return _who(user) + '<ul class="packages">' + items + "</ul>"


def _detail_body(user, pages_base):
    return (_who(user) + "<p>" + _button("续费", "renew") + _open_orders_button(pages_base) +
            _button("退出登录", "logout", plain=True) + "</p>")


def page(path, user, pages_base, orders):
    """The account page at `path` for `user` (None: not logged in)."""
    title = ACCOUNT_PATHS[path]
    card = path == "/user/detail.html"
    if user is None:
        body = _login_body(small=card)
    elif path == "/user/center.html":
        body = _center_body(user, pages_base)
    elif path == "/user/orders.html":
        body = _orders_body(user, orders)
    elif path == "/package.html":
        body = _package_body(user)
    else:
        body = _detail_body(user, pages_base)
    if card:
        main = '<div class="card">%s</div>' % body
    else:
        main = '<div class="main">%s<p class="path">%s</p></div>' % (body, html.escape(path))
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>%s%s</head>"
            "<body%s>%s%s</body></html>\n"
            % (title, STYLE, BRIDGE_SCRIPT, ' class="card-page"' if card else "", _bar(title),
               main))
