#!/usr/bin/env python3
"""Cases of check_floors.py over a small tree of three floors: low, mid (which has a subfolder
of its own) and high."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_floors  # noqa: E402

PREFIX = "c/"


class CheckFloorsTest(unittest.TestCase):
    def run_mid(self, source):
        """Checks the floor mid (c/mid, c/mid/sub) over c/low with c/mid/a.cpp holding `source`;
        returns the exit status, the messages and whether the stamp was written."""
        with tempfile.TemporaryDirectory() as root:
            for folder in ("c/low", "c/mid/sub", "c/high", "c/tests"):
                os.makedirs(os.path.join(root, folder))
            with open(os.path.join(root, "c/mid/a.cpp"), "w", encoding="utf-8") as f:
                f.write(source)
            stamp = os.path.join(root, "mid.floor")
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                status = check_floors.main([
                    "--root", root, "--prefix", PREFIX, "--floor", "mid",
                    "--parts", "c/mid", "c/mid/sub", "--below", "c/low", "--stamp", stamp,
                ])
            return status, err.getvalue(), os.path.exists(stamp)

    def test_includes_of_the_floor_and_below_pass(self):
        cases = [
            '#include "c/mid/b.h"\n',
            '#include "c/mid/sub/b.h"\n',
            '#include "c/low/b.h"\n',
            '#include "parser/ast/ast.h"\n#include <vector>\n',
            '// #include "c/high/b.h" is not an include\n',
            '',
        ]
        for source in cases:
            with self.subTest(source=source):
                self.assertEqual(self.run_mid(source), (0, "", True))

    def test_includes_from_above_fail_at_their_line(self):
        cases = [
            ('#include "c/low/b.h"\n#include "c/high/b.h"\n', "c/mid/a.cpp:2:", "c/high/b.h"),
            ('  #  include "c/high/sub/b.h"\n', "c/mid/a.cpp:1:", "c/high/sub/b.h"),
            ('#include "c/low/deeper/b.h"\n', "c/mid/a.cpp:1:", "c/low/deeper/b.h"),
            ('#include "c/tests/fixture.h"\n', "c/mid/a.cpp:1:", "c/tests/fixture.h"),
        ]
        for source, where, included in cases:
            with self.subTest(source=source):
                status, messages, stamped = self.run_mid(source)
                self.assertEqual(status, 1)
                self.assertFalse(stamped)
                self.assertIn(where, messages)
                self.assertIn(f"mid includes {included},", messages)
                self.assertEqual(messages.count("error:"), 1)


if __name__ == "__main__":
    unittest.main()
