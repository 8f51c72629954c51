#!/usr/bin/env python3
"""scripts/check-layering with the real allow-list: a small tree that keeps
the layers passes and fails once a model includes a widget; the real src/
passes; a list whose edges form a loop is refused."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
TOP = HERE.parent.parent
CHECK = TOP / "scripts" / "check-layering"
ALLOW = TOP / "scripts" / "layering-allow.txt"


def run(root, allow=ALLOW):
    return subprocess.run([sys.executable, str(CHECK), "--root", str(root), "--allow", str(allow)],
                          capture_output=True, text=True)


class CheckLayering(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.temp.name) / "src"
        shutil.copytree(HERE / "fixture" / "src", self.root)

    def tearDown(self):
        self.temp.cleanup()

    def test_downward_includes_pass(self):
        result = run(self.root)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_upward_include_fails_naming_file_and_line(self):
        model = self.root / "setup" / "Model.cpp"
        model.write_text(model.read_text() + '#include "ui/Widget.h"\n')
        result = run(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/setup/Model.cpp:5: setup may not include ui", result.stderr)
        self.assertNotIn("Widget.cpp", result.stderr)

    def test_edge_between_models_needs_its_line(self):
        # setup may include palette, not the other way round.
        (self.root / "palette").mkdir()
        (self.root / "palette" / "Colours.cpp").write_text('#include "common/Base.h"\n#include "setup/Model.h"\n')
        result = run(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/palette/Colours.cpp:2: palette may not include setup", result.stderr)

    def test_unlisted_folder_fails(self):
        (self.root / "extras").mkdir()
        (self.root / "extras" / "Thing.cpp").write_text('#include "common/Base.h"\n')
        result = run(self.root)
        self.assertEqual(result.returncode, 1)
        self.assertIn("folder extras is not in the allow-list", result.stderr)

    def test_allow_list_with_a_loop_is_refused(self):
        allow = pathlib.Path(self.temp.name) / "allow.txt"
        allow.write_text("common: platform\nplatform: common\nsetup: common\nui: setup\napp: ui\n")
        result = run(self.root, allow)
        self.assertEqual(result.returncode, 1)
        self.assertIn("loop", result.stderr)

    def test_real_tree_passes(self):
        result = run(TOP / "src")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
