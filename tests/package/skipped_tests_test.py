#!/usr/bin/env python3
"""scripts/skipped-tests on ctest's JUnit file: each way a test skips, with the reason it gave."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)

JUNIT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="vexora" tests="4" failures="0" disabled="0" skipped="2">
  <testcase name="octodns.sync" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>octodns.tar.gz is absent: set VEXORA_THIRD_PARTY_DIR to the folder holding it
</system-out></testcase>
  <testcase name="SandboxDns.UpdatesRefused" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] SandboxDns.UpdatesRefused
tests/sandbox/sandbox_dns_test.cpp:334: Skipped
nsupdate (Debian's bind9-dnsutils) is needed
[  SKIPPED ] SandboxDns.UpdatesRefused (0 ms)
</system-out></testcase>
  <testcase name="ui.forms_test" status="run"><system-out>PASS   : FormsTest::initTestCase()
SKIP   : FormsTest::fontFits() the font has no Chinese glyphs
   Loc: [forms_test.cpp(40)]
</system-out></testcase>
  <testcase name="layers.includes_point_down" status="run"><system-out></system-out></testcase>
</testsuite>
"""


class SkippedTests(unittest.TestCase):
    def run_script(self, junit):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "results.xml"
            path.write_text(junit, encoding="utf-8")
            return subprocess.run([sys.executable, SCRIPT, str(path)], capture_output=True, text=True, check=True).stdout

    def test_each_skip_with_its_reason(self):
        self.assertEqual(
            self.run_script(JUNIT),
            "skipped: 3\n"
            "  octodns.sync: octodns.tar.gz is absent: set VEXORA_THIRD_PARTY_DIR to the folder holding it\n"
            "  SandboxDns.UpdatesRefused: nsupdate (Debian's bind9-dnsutils) is needed\n"
            "  ui.forms_test: FormsTest::fontFits(): the font has no Chinese glyphs\n",
        )

    def test_nothing_said_when_nothing_skipped(self):
        self.assertEqual(self.run_script(JUNIT.split("  <testcase name=\"octodns.sync\"")[0] + "</testsuite>\n"), "")


if __name__ == "__main__":
    unittest.main()
