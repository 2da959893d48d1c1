#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the shell examples of the documents as a reader would.

usage: docs_examples.py SOURCE_DIR BUILD_DIR [DOCUMENT...]

The examples are the fenced ```sh blocks of README.md and CONTRIBUTING.md and the ```
blocks of the man pages' EXAMPLES sections (packaging/man/*.scd). A line that ends in
"# [no-test]" is an example that is not run here (it installs packages, builds a tree,
serves a site, writes into the home folder, ...). The blocks of one document run in order,
each under bash -e -o pipefail, in a scratch copy of the checkout whose build/ is the build
tree under test (its entries linked, its Testing/ folder its own); the man pages' examples
run in a scratch folder holding the demo scenario, with the build's programs first on
PATH. The test fails when a block exits non-zero, or when the examples change a file of
the checkout or write a file into one of its folders (new files and folders beside
README.md are a reader's outputs).
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

NO_TEST = "# [no-test]"
FENCE = re.compile(r"^```(\S*)\s*$")


def fail(message):
    sys.exit(f"docs examples: {message}")


def markdown_blocks(path):
    """[(line number, text)] of the ```sh blocks."""
    blocks = []
    current = None
    with open(path, encoding="utf-8") as document:
        for number, line in enumerate(document, 1):
            fence = FENCE.match(line.rstrip("\n"))
            if current is None and fence and fence.group(1) == "sh":
                current = (number, [])
            elif current is not None and fence and not fence.group(1):
                blocks.append((current[0], runnable(current[1])))
                current = None
            elif current is not None:
                current[1].append(line.rstrip("\n"))
    if current is not None:
        fail(f"{path}:{current[0]}: the block does not end")
    return blocks


def man_blocks(path):
    """[(line number, text)] of the ``` blocks in the EXAMPLES section of an scdoc page."""
    blocks = []
    section = None
    current = None
    with open(path, encoding="utf-8") as page:
        for number, line in enumerate(page, 1):
            line = line.rstrip("\n")
            if current is None and line.startswith("# "):
                section = line[2:].strip()
            elif section == "EXAMPLES" and line.strip() == "```":
                if current is None:
                    current = (number, [])
                else:
                    blocks.append((current[0], runnable(current[1])))
                    current = None
            elif current is not None:
                # scdoc's escape: \X stands for X.
                current[1].append(re.sub(r"\\(.)", r"\1", line))
    if current is not None:
        fail(f"{path}:{current[0]}: the block does not end")
    return blocks


def runnable(lines):
    return "\n".join(line for line in lines if not line.rstrip().endswith(NO_TEST))


def tracked_files(source):
    run = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True, check=False)
    if run.returncode == 0:
        return [name for name in run.stdout.decode().split("\0") if name]
    files = []
    for folder, subfolders, names in os.walk(source):
        subfolders[:] = [d for d in subfolders if d != ".git" and not d.startswith("build")]
        files += [os.path.relpath(os.path.join(folder, n), source) for n in names]
    return files


def copy_checkout(source, files, target):
    for name in files:
        origin = os.path.join(source, name)
        if os.path.isfile(origin):
            os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
            shutil.copy2(origin, os.path.join(target, name), follow_symlinks=False)


def snapshot(root):
    """{relative path: digest} of every file below root, build/ (the build tree) left out."""
    digests = {}
    for folder, subfolders, names in os.walk(root):
        if folder == root:
            subfolders[:] = [d for d in subfolders if d != "build"]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                digests[os.path.relpath(path, root)] = "link:" + os.readlink(path)
            else:
                with open(path, "rb") as file:
                    digests[os.path.relpath(path, root)] = hashlib.sha256(file.read()).hexdigest()
    return digests


def written_into_checkout(before, after, tracked_folders):
    faults = []
    for name, digest in before.items():
        if name not in after:
            faults.append(f"removed {name}")
        elif after[name] != digest:
            faults.append(f"changed {name}")
    for name in sorted(set(after) - set(before)):
        folder = os.path.dirname(name)
        if os.path.dirname(name) in tracked_folders or any(
                name.startswith(folder + "/") for folder in tracked_folders):
            faults.append(f"wrote {name}")
    return faults


def build_view(build, view):
    """The build tree as the examples see it: its entries linked, but for Testing/, which a
    ctest run writes and the ctest that runs this test owns."""
    os.makedirs(view)
    for entry in os.listdir(build):
        if entry != "Testing":
            os.symlink(os.path.join(build, entry), os.path.join(view, entry))


def environment(scratch, build):
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "PATH": os.path.join(build, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "LC_ALL": "C.UTF-8",
        "QT_QPA_PLATFORM": "offscreen",
        "SDL_AUDIODRIVER": "dummy",
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
    })
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def run_blocks(document, blocks, folder, env):
    ran = 0
    for line, text in blocks:
        if not text.strip():
            continue
        run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=folder, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             check=False)
        if run.returncode != 0:
            fail(f"{document}:{line}: the example exits {run.returncode}:\n{text}\n"
                 f"--- output\n{run.stdout}{run.stderr}")
        ran += 1
    return ran


def check_document(source, build, files, document, scratch):
    path = os.path.join(source, document)
    env = environment(scratch, build)
    if document.endswith(".scd"):
        blocks = man_blocks(path)
        folder = os.path.join(scratch, "work")
        os.makedirs(folder)
        shutil.copy(os.path.join(build, "demos", "demo.QRX"), folder)
        return run_blocks(document, blocks, folder, env)
    blocks = markdown_blocks(path)
    checkout = os.path.join(scratch, "checkout")
    copy_checkout(source, files, checkout)
    build_view(build, os.path.join(checkout, "build"))
    tracked_folders = set()
    for name in files:
        folder = os.path.dirname(name)
        while folder:
            tracked_folders.add(folder)
            folder = os.path.dirname(folder)
    before = snapshot(checkout)
    ran = run_blocks(document, blocks, checkout, env)
    faults = written_into_checkout(before, snapshot(checkout), tracked_folders)
    if faults:
        fail(f"{document}: the examples write into the checkout: " + ", ".join(faults[:20]))
    return ran


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    source, build = (os.path.realpath(path) for path in argv[1:3])
    documents = argv[3:] or ["README.md", "CONTRIBUTING.md"] + sorted(
        os.path.join("packaging", "man", name)
        for name in os.listdir(os.path.join(source, "packaging", "man")) if name.endswith(".scd"))
    files = tracked_files(source)
    total = 0
    for document in documents:
        with tempfile.TemporaryDirectory() as scratch:
            ran = check_document(source, build, files, document, scratch)
        print(f"docs examples: {document}: {ran} blocks ran")
        total += ran
    if total == 0:
        fail("no example ran")


if __name__ == "__main__":
    main(sys.argv)
