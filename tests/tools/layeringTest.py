#!/usr/bin/env python3
"""The layering check (tools/layering.py) on fixture trees: a clean one passes, and each forbidden
include or link fails naming its file and line. Then the same on a copy of this project's tree."""

import importlib.util
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

projectRoot = Path(__file__).resolve().parents[2]
checker = projectRoot / "tools" / "layering.py"
moduleSpec = importlib.util.spec_from_file_location("layering", checker)
layering = importlib.util.module_from_spec(moduleSpec)
moduleSpec.loader.exec_module(layering)

fixtureTable = """\
# a comment line
library\tQt\tQ* Qt*/*
library\tzlib\tzlib.h
folder\tlow\t-
folder\tmid\tlow zlib
folder\ttop\tmid
folder\ttop/gui\ttop Qt
target\tlow_lib\tlow
target\tmid_lib\tmid
"""

fixtureFiles = {
    "layering.tsv": fixtureTable,
    "low/a.h": "#pragma once\n#include <vector>\n",
    "low/a.cpp": '#include "low/a.h"\n#include "a.h"\n\n#include <cstdint>\n',
    "mid/b.h": '#pragma once\n#include "low/a.h"\n',
    "mid/b.cpp": '#include "mid/b.h"\n#include <zlib.h>\n#include "../low/a.h"\n',
    "top/c.h": '#pragma once\n#include "mid/b.h"\n',
    "top/gui/w.cpp": '#include "top/c.h"\n#include <QWidget>\n#include <QtCore/QObject>\n',
    "low/CMakeLists.txt": "add_library(low_lib a.cpp)\n",
    "mid/CMakeLists.txt": "add_library(mid_lib b.cpp)\ntarget_link_libraries(mid_lib\n    PUBLIC low_lib)\n",
}


class Result:
    def __init__(self, root, table=None):
        problems, self.summary = layering.check(root, table)
        self.returncode = 1 if problems else 0
        self.stdout = "".join(p + "\n" for p in problems) or self.summary + "\n"
        self.stderr = ""


def runCheck(root, table=None):
    return Result(root, table)


def writeTree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


class FixtureTree(unittest.TestCase):
    def check(self, changes):
        with tempfile.TemporaryDirectory() as directory:
            root = Path(directory)
            writeTree(root, {**fixtureFiles, **changes})
            return runCheck(root, root / "layering.tsv")

    def testCommandLineExitsOneAndPrintsTheProblems(self):
        with tempfile.TemporaryDirectory() as directory:
            root = Path(directory)
            writeTree(root, {**fixtureFiles, "low/bad.cpp": '#include "top/c.h"\n'})
            command = [sys.executable, str(checker), "--root", str(root), "--table", str(root / "layering.tsv")]
            failing = subprocess.run(command, capture_output=True, text=True, timeout=60)
            (root / "low/bad.cpp").unlink()
            passing = subprocess.run(command, capture_output=True, text=True, timeout=60)
        self.assertEqual(failing.returncode, 1)
        self.assertEqual(failing.stdout, 'low/bad.cpp:1: "top/c.h" not allowed from low\n')
        self.assertEqual(passing.returncode, 0, passing.stdout + passing.stderr)

    def testCleanTreePasses(self):
        result = self.check({})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.strip(), "layering: 6 files, 12 includes, all allowed")

    def testEachFaultFailsNamingFileAndLine(self):
        cases = [
            ("upward include", {"low/bad.cpp": '#include <vector>\n#include "mid/b.h"\n'},
             'low/bad.cpp:2: "mid/b.h" not allowed from low'),
            ("spaced directive", {"low/bad.cpp": '\n  #  include   "mid/b.h"\n'},
             'low/bad.cpp:2: "mid/b.h" not allowed from low'),
            ("relative path upward", {"low/bad.h": '#include "../mid/b.h"\n'},
             'low/bad.h:1: "../mid/b.h" not allowed from low'),
            ("angle brackets", {"low/bad.cpp": "#include <top/c.h>\n"},
             "low/bad.cpp:1: <top/c.h> not allowed from low"),
            ("two levels up", {"low/bad.cpp": '#include "top/c.h"\n'},
             'low/bad.cpp:1: "top/c.h" not allowed from low'),
            ("a parent folder's row does not reach a subfolder's rights", {"top/bad.cpp": "#include <QWidget>\n"},
             "top/bad.cpp:1: <QWidget> not allowed from top"),
            ("Qt in a folder without it", {"mid/bad.cpp": "#include <cstdint>\n#include <QtGui/QImage>\n"},
             "mid/bad.cpp:2: <QtGui/QImage> not allowed from mid"),
            ("library not listed", {"low/bad.cpp": "#include <zlib.h>\n"},
             "low/bad.cpp:1: <zlib.h> not allowed from low"),
            ("missing project header", {"top/bad.cpp": '#include "mid/gone.h"\n'},
             'top/bad.cpp:1: "mid/gone.h" not allowed from top: no such file in the project'),
            ("missing header by angle brackets", {"top/bad.cpp": "#include <mid/gone.h>\n"},
             "top/bad.cpp:1: <mid/gone.h> not allowed from top: no such file in the project"),
            ("not a literal path", {"mid/bad.cpp": "#include HEADER\n"},
             "mid/bad.cpp:1: HEADER not allowed from mid: not a literal path"),
            ("folder without a row", {"other/x.cpp": "int x;\n"},
             "other/x.cpp:1: folder other has no row in the layering table"),
            ("file directly in the tree's root", {"loose.h": "#pragma once\n"},
             "loose.h:1: folder . has no row in the layering table"),
            ("link line", {"low/CMakeLists.txt": "add_library(low_lib a.cpp)\ntarget_link_libraries(low_lib PRIVATE mid_lib)\n"},
             "low/CMakeLists.txt:2: links mid_lib (mid), not allowed from low"),
            ("link of a target named in the table, from another folder's CMake file",
             {"build.cmake": "# mid_lib in a comment\ntarget_link_libraries(low_lib\n  PUBLIC\n  mid_lib)\n"},
             "build.cmake:4: links mid_lib (mid), not allowed from low"),
        ]
        for name, changes, expected in cases:
            with self.subTest(name):
                result = self.check(changes)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines(), [expected])

    def testTableFaults(self):
        cases = [
            ("circle", fixtureTable.replace("folder\tlow\t-", "folder\tlow\ttop"), "circle: low -> top -> mid -> low"),
            ("unknown name", fixtureTable.replace("low zlib", "low zlibb"), "zlibb is neither a folder row nor a library"),
            ("row of two fields", fixtureTable + "folder\tbroken\n", "not a row of kind, name and list"),
        ]
        for name, table, expected in cases:
            with self.subTest(name):
                result = self.check({"layering.tsv": table})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)


class ProjectTreeCopy(unittest.TestCase):
    """This project's own table on a copy of its sources, one forbidden include at a time."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.root = Path(cls.directory.name) / "tree"
        ignored = shutil.ignore_patterns(".*", "build*", "worktrees", "*.png", "*.jpg", "fuzz-regressions")
        shutil.copytree(projectRoot, cls.root, ignore=ignored)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def testCopyPasses(self):
        result = runCheck(self.root)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def testForbiddenIncludesFail(self):
        cases = [
            ("viewer/zoomCommands.cpp", '#include "platform/platform.h"', "viewer"),
            ("viewer/zoomCommands.cpp", '#include "app/windowDesign.h"', "viewer"),
            ("viewer/redrawView.cpp", '#include "display/decoders/decoders.h"', "viewer"),
            ("viewer/redrawView.cpp", '#include "display/scaler/scaler.h"', "viewer"),
            ("viewer/viewState.h", "#include <QWidget>", "viewer"),
            ("display/decoders/decodeBmp.cpp", '#include "display/canvas/canvas.h"', "display/decoders"),
            ("display/decoders/decodeGif.cpp", '#include "display/dialog/openFileDialog.h"', "display/decoders"),
            ("display/picture/picture.h", '#include "display/decoders/decoders.h"', "display/picture"),
            ("display/scaler/scaler.cpp", '#include "display/store/pictureStore.h"', "display/scaler"),
            ("display/store/pictureStore.cpp", '#include "display/canvas/canvas.h"', "display/store"),
            ("display/canvas/canvas.cpp", "#include <QImage>", "display/canvas"),
            ("platform/platform.cpp", '#include "viewer/viewState.h"', "platform"),
            ("tests/viewer/zoomTest.cpp", "#include <QApplication>", "tests/viewer"),
        ]
        for path, include, folder in cases:
            with self.subTest(f"{path}: {include}"):
                file = self.root / path
                original = file.read_text(encoding="utf-8")
                lines = original.splitlines(keepends=True)
                file.write_text("".join(lines[:2] + [include + "\n"] + lines[2:]), encoding="utf-8")
                try:
                    result = runCheck(self.root)
                finally:
                    file.write_text(original, encoding="utf-8")
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout.splitlines(),
                                 [f"{path}:3: {include[len('#include '):]} not allowed from {folder}"])

    def testLooseFileInDisplayFails(self):
        loose = self.root / "display" / "helpers.h"
        loose.write_text("#pragma once\n", encoding="utf-8")
        try:
            result = runCheck(self.root)
        finally:
            loose.unlink()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stdout.splitlines(), ["display/helpers.h:1: folder display has no row in the layering table"])

    def testLinkOfTheCanvasFromTheDecodersFails(self):
        cmake = self.root / "display" / "decoders" / "CMakeLists.txt"
        original = cmake.read_text(encoding="utf-8")
        cmake.write_text(original + "target_link_libraries(display_decoders PRIVATE display_canvas)\n", encoding="utf-8")
        try:
            result = runCheck(self.root)
        finally:
            cmake.write_text(original, encoding="utf-8")
        line = original.count("\n") + 1
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertEqual(result.stdout.splitlines(),
                         [f"display/decoders/CMakeLists.txt:{line}: links display_canvas (display/canvas), "
                          "not allowed from display/decoders"])


if __name__ == "__main__":
    unittest.main()
