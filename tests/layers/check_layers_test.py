#!/usr/bin/env python3
"""The layer check on small trees: what it must refuse, naming the include, and what it lets through."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else str(pathlib.Path(__file__).resolve().parents[2] / "scripts/check-layers")

# (file, include line, refused)
CASES = [
    ("src/api/list_domains.cpp", '#include "zone/zone_plan.h"', True),
    ("src/zone/zone_plan.h", '#include "cli/cli_commands.h"', True),
    ("src/text/utf8.h", '#include "transport/bytes_to_text.h"', True),
    ("src/transport/web_request.cpp", '#include "regex/regex_matcher.h"', True),
    ("src/cli/main.cpp", '#include "ui/main_window.h"', True),
    ("src/ddns/update.cpp", '#include "cli/cli_commands.h"', True),
    ("src/zone/zone_plan.cpp", "#include <QString>", True),
    ("src/api/call_api.cpp", "#include <QtCore/QString>", True),
    ("src/api/call_api.cpp", '#include "../zone/zone_plan.h"', True),
    ("sandbox/service.cpp", '#include "text/utf8.h"', True),
    ("src/zone/zone_plan.cpp", '#include "api/call_api.h"', False),
    ("src/ui/main_window.cpp", "#include <QMainWindow>", False),
    ("src/ddns/update.cpp", '#include "zone/change_journal.h"', False),
    ("src/transport/web_request.cpp", '#include "text/utf8.h"', False),
    ("src/cli/main.cpp", "#include <queue>", False),
    ("sandbox/service.cpp", '#include "name_rules.h"', False),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, str(root)], capture_output=True, text=True)


def tree(folder, files):
    for name in ("text", "transport", "regex", "api", "zone", "ui", "cli", "ddns"):
        (folder / "src" / name).mkdir(parents=True, exist_ok=True)
    (folder / "sandbox").mkdir(exist_ok=True)
    for name, text in files.items():
        (folder / name).write_text(text, encoding="utf-8")


class CheckLayers(unittest.TestCase):
    def test_each_include(self):
        for name, line, refused in CASES:
            with self.subTest(file=name, include=line), tempfile.TemporaryDirectory() as folder:
                tree(pathlib.Path(folder), {name: f"// a source\n#include <string>\n{line}\n"})
                result = run_check(folder)
                self.assertEqual(result.returncode, 1 if refused else 0, result.stderr)
                if refused:
                    include = line.split(None, 1)[1].strip('"<>')
                    self.assertIn(f"{name}:3: {include}:", result.stderr)

    def test_a_folder_without_a_layer_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            tree(pathlib.Path(folder), {})
            (pathlib.Path(folder) / "src" / "tools").mkdir()
            result = run_check(folder)
            self.assertEqual(result.returncode, 1)
            self.assertIn("src/tools:", result.stderr)


if __name__ == "__main__":
    unittest.main()
