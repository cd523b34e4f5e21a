#!/usr/bin/env python3
"""Checks every #include of the project's .cpp and .h files, and the link lines of its CMake files,
against the table in tools/layering.tsv (who may include whom). Prints `file:line: <include> not
allowed from <folder>` for each include the table does not allow, and exits 1 if there is any.

Usage: tools/layering.py [--root DIR] [--table FILE]
Files are those git tracks plus untracked ones it does not ignore; outside a git checkout, every
file under DIR except hidden and build folders."""

import argparse
import fnmatch
import os
import posixpath
import re
import subprocess
import sys
from pathlib import Path

sourceSuffixes = (".cpp", ".h", ".cc", ".hpp")
includeLine = re.compile(r"^\s*#\s*include\b")
includePath = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')
linkCall = re.compile(r"\b(target_link_libraries|vistrel_tests)\s*\(")


class Table:
    def __init__(self, path):
        self.path = path
        self.folders = {}  # folder -> (allowed names, line)
        self.libraries = {}  # library -> patterns
        self.targets = {}  # CMake target -> folder or library
        self.errors = []
        for number, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            if not text.strip() or text.lstrip().startswith("#"):
                continue
            fields = text.split("\t")
            if len(fields) != 3 or fields[0] not in ("folder", "library", "target"):
                self.errors.append(f"{path}:{number}: not a row of kind, name and list: {text!r}")
                continue
            kind, name, rest = fields
            words = [w for w in rest.split() if w != "-"]
            if kind == "folder":
                self.folders[name] = (words, number)
            elif kind == "library":
                self.libraries[name] = words
            else:
                self.targets[name] = rest.strip()
        self.topFolders = {name.split("/")[0] for name in self.folders}
        for folder, (words, number) in self.folders.items():
            for word in words:
                if word not in self.libraries and not self.coveredFolders(word):
                    self.errors.append(f"{path}:{number}: {word} is neither a folder row nor a library")
        for target, what in self.targets.items():
            if what not in self.libraries and what not in self.folders:
                self.errors.append(f"{path}: target {target} names {what}, neither a folder row nor a library")
        self.errors += self.circles()

    def coveredFolders(self, word):
        return [f for f in self.folders if f == word or f.startswith(word + "/")]

    def rowOf(self, directory):
        """The longest folder row that holds directory, or None."""
        best = None
        for folder in self.folders:
            if directory == folder or directory.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
        return best

    def allows(self, fromRow, what):
        """Whether fromRow may include what: a folder (an included file's row or directory) or a library."""
        if what == fromRow:
            return True
        for word in self.folders[fromRow][0]:
            if word == what or what.startswith(word + "/"):
                return True
        return False

    def circles(self):
        edges = {
            folder: {g for word in words for g in self.coveredFolders(word) if g != folder}
            for folder, (words, _) in self.folders.items()
        }
        found, state = [], {}

        def visit(folder, trail):
            state[folder] = "open"
            for nextFolder in sorted(edges[folder]):
                if state.get(nextFolder) == "open":
                    circle = trail[trail.index(nextFolder):] + [nextFolder]
                    found.append(f"{self.path}:{self.folders[folder][1]}: circle: {' -> '.join(circle)}")
                elif nextFolder not in state:
                    visit(nextFolder, trail + [nextFolder])
            state[folder] = "done"

        for folder in sorted(edges):
            if folder not in state:
                visit(folder, [folder])
        return found


def projectFiles(root):
    """Relative paths (posix) of the files to check."""
    if (root / ".git").exists():
        listed = subprocess.run(
            ["git", "-C", str(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            capture_output=True,
        )
        if listed.returncode == 0:
            names = sorted(set(listed.stdout.decode("utf-8").split("\0")) - {""})
            return [n for n in names if (root / n).is_file()]
    names = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if not d.startswith(".") and not d.startswith("build"))
        relative = Path(directory).relative_to(root)
        names += [(relative / f).as_posix() for f in sorted(files)]
    return names


def checkIncludes(root, table, name, problems):
    directory = posixpath.dirname(name)
    fromRow = table.rowOf(directory)
    if fromRow is None:
        problems.append(f"{name}:1: folder {directory or '.'} has no row in the layering table")
        return 0
    count = 0
    text = (root / name).read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        if not includeLine.match(line):
            continue
        count += 1
        written = line.strip()[len("#"):].strip()[len("include"):].strip()
        match = includePath.match(line)
        if not match:
            problems.append(f"{name}:{number}: {written} not allowed from {fromRow}: not a literal path")
            continue
        bracket, path = match.groups()
        target = None  # a project file, relative to root
        if bracket == '"':
            for candidate in (posixpath.join(directory, path), path):
                candidate = posixpath.normpath(candidate)
                if not candidate.startswith("../") and (root / candidate).is_file():
                    target = candidate
                    break
            if target is None:
                problems.append(f"{name}:{number}: {written} not allowed from {fromRow}: no such file in the project")
                continue
        elif path.split("/")[0] in table.topFolders:
            target = posixpath.normpath(path)
            if not (root / target).is_file():
                problems.append(f"{name}:{number}: {written} not allowed from {fromRow}: no such file in the project")
                continue
        if target is not None:
            targetDirectory = posixpath.dirname(target)
            what = table.rowOf(targetDirectory) or targetDirectory
        else:
            what = next(
                (lib for lib, patterns in table.libraries.items() if any(fnmatch.fnmatchcase(path, p) for p in patterns)),
                None,
            )
            if what is None:
                continue  # the standard library and the system's headers
        if not table.allows(fromRow, what):
            problems.append(f"{name}:{number}: {written} not allowed from {fromRow}")
    return count


def withoutComments(text):
    return "\n".join(re.sub(r"#.*", "", line) for line in text.splitlines())


def checkLinks(root, table, name, problems):
    """target_link_libraries(T ...) links T's folder (from the table, else the CMake file's own) with
    the targets named; vistrel_tests(F ...) links tests/F."""
    text = withoutComments((root / name).read_text(encoding="utf-8", errors="replace"))
    fileRow = table.rowOf(posixpath.dirname(name))
    for call in linkCall.finditer(text):
        end = text.find(")", call.end())
        arguments = text[call.end() : end if end >= 0 else len(text)]
        words = [(m.group(0), call.end() + m.start()) for m in re.finditer(r"[^\s()]+", arguments)]
        if not words:
            continue
        first, rest = words[0][0], words[1:]
        if call.group(1) == "vistrel_tests":
            fromRow = table.rowOf("tests/" + first)
        elif first in table.targets and table.targets[first] in table.folders:
            fromRow = table.targets[first]
        else:
            fromRow = fileRow
        if fromRow is None:
            continue
        for word, at in rest:
            what = table.targets.get(word)
            if what is not None and not table.allows(fromRow, what):
                number = text.count("\n", 0, at) + 1
                problems.append(f"{name}:{number}: links {word} ({what}), not allowed from {fromRow}")


def check(root, tablePath=None):
    """The problems found under root, one line each, and a one-line summary."""
    root = Path(root).resolve()
    table = Table(Path(tablePath) if tablePath else root / "tools" / "layering.tsv")
    problems = list(table.errors)
    files = projectFiles(root)
    sources = [n for n in files if n.endswith(sourceSuffixes)]
    includes = sum(checkIncludes(root, table, n, problems) for n in sources)
    for name in files:
        if posixpath.basename(name) == "CMakeLists.txt" or name.endswith(".cmake"):
            checkLinks(root, table, name, problems)
    if problems:
        return problems, f"layering: {len(problems)} problem(s); the table is {table.path}"
    return problems, f"layering: {len(sources)} files, {includes} includes, all allowed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--table", type=Path)
    options = parser.parse_args()
    problems, summary = check(options.root, options.table)
    for problem in problems:
        print(problem)
    print(summary, file=sys.stderr if problems else sys.stdout)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
