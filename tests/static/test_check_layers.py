#!/usr/bin/env python3
"""Runs scripts/check-layers on small planted trees: one bad file per case,
and it must fail naming that file; the clean tree must pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

# A tiny tree that obeys every rule, including the edges that are allowed:
# a same-folder include, an upward one, a nested platform file, main.cpp
# reaching the top, a generated .moc, system headers and a commented-out
# include that would be wrong if it were real.
CLEAN = {
    "src/platform/window_control.h": "#pragma once\n",
    "src/platform/linux/linux_window_control.h": '#pragma once\n#include "platform/window_control.h"\n',
    "src/platform/linux/linux_window_control.cpp":
        '#include "platform/linux/linux_window_control.h"\n#include <QWindow>\n',
    "src/analysis/bpm.h": '#pragma once\n#include "utils/media_files.h"\n',
    "src/utils/media_files.h": '#pragma once\n#include "platform/window_control.h"\n',
    "src/state/app_state.cpp":
        '#include "utils/media_files.h"\n#include <vector>\n'
        '// #include "shell/app_shell.h"\n/* #include "desktop/x.h"\n   #include "x.h" */\n',
    "src/library/database.h": '#pragma once\n#include "utils/media_files.h"\n',
    "src/library/database.cpp": '#include "library/database.h"\n#include "database.moc"\n',
    "src/desktop/x.h": '#pragma once\n#include "library/database.h"\n',
    "src/shell/app_shell.h": '#pragma once\n#include "desktop/x.h"\n',
    "src/modules/main/panel.h": '#pragma once\n#include "shell/app_shell.h"\n',
    "src/main.cpp": '#include "shell/app_shell.h"\n#include "platform/window_control.h"\n',
    # Tests may include anything, in any form.
    "tests/unit/test_x.cpp": '#include "x.h"\n#include "../src/shell/app_shell.h"\n',
}

# name, planted file, its text, rule words the finding must carry
CASES = [
    ("upward_layer", "src/library/library_service.cpp",
     '#include "library/database.h"\n#include "desktop/x.h"\n',
     ":2:", "library may not include desktop"),
    ("platform_linux_is_platform", "src/platform/linux/mpris_service.h",
     '#pragma once\n#include "library/database.h"\n', ":2:", "platform may not include library"),
    ("sibling_domain", "src/tags/tag_reader.cpp",
     '#include "utils/media_files.h"\n#include "analysis/bpm.h"\n',
     ":2:", "tags may not include analysis"),
    ("widgets_never_shell", "src/widgets/app_theme.cpp",
     '#include "shell/app_shell.h"\n', ":1:", "widgets may not include shell"),
    ("bare_name", "src/desktop/y.cpp", '#include "x.h"\n', ":1:", 'as "desktop/x.h"'),
    ("parent_path", "src/shell/z.cpp", '#include "../desktop/x.h"\n', ":1:", 'as "desktop/x.h"'),
    ("relative_to_own_folder", "src/modules/w.cpp",
     '#include "main/panel.h"\n', ":1:", 'as "modules/main/panel.h"'),
    ("bare_name_beside_it", "src/platform/linux/w.cpp",
     '#include "linux_window_control.h"\n', ":1:", 'as "platform/linux/linux_window_control.h"'),
    ("missing_file", "src/desktop/y.cpp", '#include "library/databse.h"\n', ":1:", "names no file under src/"),
    ("angle_brackets", "src/desktop/y.cpp", "#include <library/database.h>\n", ":1:", "angle brackets"),
    ("duplicate_header_name", "src/desktop/database.h", "#pragma once\n", "", "also used by src/library/database.h"),
    ("unknown_folder", "src/extras/thing.cpp", '#include "utils/media_files.h"\n', "", "not in the layer table"),
    ("system_header_in_portable_code", "src/shell/w.cpp",
     '#include "platform/linux/linux_window_control.h"\n', ":1:", "included only from inside it"),
    ("system_header_in_main", "src/main.cpp",
     '#include "platform/linux/linux_window_control.h"\n', ":1:", "included only from inside it"),
    ("loose_top_level_file", "src/helpers.cpp", "", "", "outside a domain folder"),
]


def run_check(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root],
                          capture_output=True, text=True, timeout=60)


def plant(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            result = run_check(root)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertFalse([l for l in result.stdout.splitlines() if l.startswith("src/")])
            # The table lists the edges actually taken, not the allowed ones.
            self.assertRegex(result.stdout, r"\n  library +-> utils\n")
            self.assertRegex(result.stdout, r"\n  shell +-> desktop\n")
            self.assertRegex(result.stdout, r"\n  modules +-> shell\n")
            self.assertRegex(result.stdout, r"\n  widgets +-> \(none\)\n")

    def test_each_rule_is_caught(self):
        for name, rel, text, line, rule in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, CLEAN)
                plant(root, {rel: text})
                result = run_check(root)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                findings = [l for l in result.stdout.splitlines() if l.startswith("src/")]
                self.assertTrue(findings, result.stdout)
                # Every finding is about the planted file (a duplicate name is
                # also reported at the file it collides with, naming this one).
                for finding in findings:
                    self.assertIn(rel, finding)
                    self.assertIn(rule if finding.startswith(rel) else "also used by", finding)
                self.assertTrue([f for f in findings if f.startswith(rel + line)], findings)

    def test_disallowed_edge_is_marked_in_table(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/state/bad.cpp": '#include "library/database.h"\n'})
            result = run_check(root)
            self.assertEqual(result.returncode, 1)
            self.assertRegex(result.stdout, r"\n  state +-> utils, !library\n")

    def test_missing_src_is_a_usage_error(self):
        with tempfile.TemporaryDirectory() as root:
            self.assertEqual(run_check(root).returncode, 2)


if __name__ == "__main__":
    unittest.main()
