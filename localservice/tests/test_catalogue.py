import json
import re
import urllib.parse

from localservice.tests.support import ServiceTest


class CataloguePagesTest(ServiceTest):
    def test_list_links_documents_whose_pages_ask_the_bridge(self):
        status, listing = self.caller.send("catalogue", "/exelist/1-0-0-0-0-0.html", method="GET")
        self.assertEqual(status, 200)
        text = listing.decode("utf-8")
        ids = re.findall(r'href="/id/(\d+)\.html"', text)
        self.assertGreaterEqual(len(ids), 3)
        self.assertIn('"loadCompleteNotice"', text)
        self.assertNotRegex(text, r'(src|href)="https?://')  # nothing from outside
        status, doc = self.caller.send("catalogue", "/id/%s.html" % ids[0], method="GET")
        self.assertEqual(status, 200)
        call = re.search(r"bridgeCall\(\"downFile\", (\{[^']*\})\)", doc.decode("utf-8"))
        request = json.loads(call.group(1).replace("&quot;", '"'))
        self.assertEqual(set(request), {"id", "filename", "expensesType"})
        self.assertEqual(request["id"], ids[0])
        self.assertIn(request["expensesType"], ("免费", "收费"))
        self.assertIn('"getLogin"', doc.decode("utf-8"))

    def test_unknown_document_and_bridge_reports(self):
        status, _ = self.caller.send("catalogue", "/id/999.html", method="GET")
        self.assertEqual(status, 404)
        query = urllib.parse.urlencode({"fn": "loadCompleteNotice", "reply": "undefined"})
        status, _ = self.caller.send("catalogue", "/bridge/report?" + query, method="GET")
        self.assertEqual(status, 204)
        self.assertEqual(self.last("/bridge/report")["query"], query)
