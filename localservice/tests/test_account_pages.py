import re
import unittest

from localservice.tests.support import ServiceTest

ACCOUNT_PAGES = {
    # path: the page functions a logged-in page offers
    "/user/center.html": {"openVip", "openWindow", "closeWindow", "openFile", "deleteFile"},
    "/user/orders.html": {"openVip", "closeWindow"},
    "/package.html": {"paySuccessNotice", "closeWindow"},
    "/user/detail.html": {"renew", "openWindow", "logout", "closeWindow"},
}


def offered(page):
    return set(re.findall(r'bridgeCall\((?:\\?[\'"])([A-Za-z]+)', page))


class AccountPageTest(ServiceTest):
    def test_pages_show_the_user_only_for_a_valid_access_token(self):
        c, ctl = self.caller, self.control
        valid = ctl.login()
        expired = ctl.login()
        ctl.logout(expired)
        cases = [
            ("no header", None, False),
            ("empty token", "", False),
            ("made-up token", "0" * 32, False),
            ("logged-out token", expired, False),
            ("valid token", valid, True),
        ]
        for path, functions in ACCOUNT_PAGES.items():
            for name, token, logged_in in cases:
                with self.subTest(path=path, case=name):
                    headers = {"Accept": "form-data"}
                    if token is not None:
                        headers["access-token"] = token
                    status, body = c.send("pages", path, method="GET", headers=headers)
                    page = body.decode("utf-8")
                    self.assertEqual(status, 200)
                    if logged_in:
                        self.assertIn("本地用户", page)
                        self.assertIn("9b1f2c3d4e5f60718293a4b5c6d7e8f9", page)
                        self.assertNotIn("请先登录", page)
                        self.assertLessEqual(functions, offered(page))
                    else:
                        self.assertIn("请先登录", page)
                        self.assertNotIn("本地用户", page)
                        # Only log in again or close: nothing of the user's.
                        self.assertEqual(offered(page) - {"loadCompleteNotice"},
                                         {"FailNotice", "closeWindow"})

    def test_orders_page_lists_the_orders_and_the_bridge_reports_on_the_pages_host(self):
        c, ctl = self.caller, self.control
        status, body = c.send("pages", "/user/orders.html", method="GET",
                              headers={"access-token": ctl.login()})
        page = body.decode("utf-8")
        for ordersn in ("KD202612010001", "KD202612050002", "KD202612100003"):
            self.assertIn(ordersn, page)
        self.assertIn("待支付", page)
        status, _ = c.send("pages", "/bridge/report?fn=logout&reply=false", method="GET")
        self.assertEqual(status, 204)


if __name__ == "__main__":
    unittest.main()
