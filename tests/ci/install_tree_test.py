#!/usr/bin/env python3
"""What `cmake --install` lays out, installed from the build folder into a temporary prefix.

The tree: the program in bin, the guide in share/tavlin (where the program looks for it, relative to
itself), the desktop entry, the icons at the size their folder names, the preset file type, the metainfo and
the man page. The desktop entry and the metainfo are checked by the desktop's own validators, the file type
by building a MIME database from it.

usage: install_tree_test.py <build folder>
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None
APP_ID = "org.tavlin.Tavlin"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def run(*command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False,
                          **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG file"
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


class InstallTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("desktop-file-validate", "appstreamcli", "update-mime-database"):
            if shutil.which(tool) is None:
                raise AssertionError(tool + " is missing (scripts/install-deps.sh --tests installs it)")

        cls.root = tempfile.mkdtemp(prefix="tavlin-install-")
        cls.prefix = os.path.join(cls.root, "usr")
        installed = run("cmake", "--install", BUILD, "--prefix", cls.prefix)
        if installed.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + installed.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_the_program_and_its_guide(self):
        program = self.path("bin", "tavlin")
        self.assertTrue(os.path.isfile(program))
        self.assertTrue(os.access(program, os.X_OK))
        for page in ("index.html", "quickstart.html", "guide.css"):
            self.assertTrue(os.path.isfile(self.path("share", "tavlin", "guide", page)), page)
        # The program looks for its data at ../share/tavlin from its own folder.
        self.assertTrue(os.path.isfile(os.path.join(os.path.dirname(program), "..", "share", "tavlin", "guide",
                                                    "index.html")))

    def test_the_program_without_a_display_says_so(self):
        environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        environment["XDG_RUNTIME_DIR"] = self.root
        ended = run(self.path("bin", "tavlin"), env=environment, timeout=60)
        self.assertEqual(ended.returncode, 1, ended.stdout)
        self.assertIn("DISPLAY is not set", ended.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.root, "tavlin.lock")))

    def test_the_desktop_entry(self):
        path = self.path("share", "applications", APP_ID + ".desktop")
        checked = run("desktop-file-validate", path)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        self.assertEqual(checked.stdout.strip(), "", "no warning either")

        entry = desktop_entry(path)
        self.assertEqual(entry["Exec"], "tavlin %F")
        self.assertEqual(entry["Icon"], APP_ID)
        self.assertEqual(entry["StartupWMClass"], "Tavlin", "the class the framework gives the windows")
        self.assertEqual(entry["Categories"], "AudioVideo;Audio;AudioVideoEditing;")
        types = entry["MimeType"].rstrip(";").split(";")
        for wanted in ("audio/wav", "audio/x-aiff", "audio/flac", "audio/mpeg", "audio/mp4", "video/mp4",
                       "video/quicktime", "application/x-tavlin-preset"):
            self.assertIn(wanted, types)

    def test_the_metainfo(self):
        path = self.path("share", "metainfo", APP_ID + ".metainfo.xml")
        checked = run("appstreamcli", "validate", "--no-net", "--strict", path)
        self.assertEqual(checked.returncode, 0, checked.stdout)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("<launchable type=\"desktop-id\">" + APP_ID + ".desktop</launchable>", text)
        self.assertNotIn("@", text, "every placeholder filled in")

    def test_the_icons(self):
        for size in ICON_SIZES:
            icon = self.path("share", "icons", "hicolor", "%dx%d" % (size, size), "apps", APP_ID + ".png")
            self.assertTrue(os.path.isfile(icon), icon)
            self.assertEqual(png_size(icon), (size, size), icon)

    def test_the_preset_file_type(self):
        package = self.path("share", "mime", "packages", APP_ID + ".xml")
        self.assertTrue(os.path.isfile(package))
        database = os.path.join(self.root, "mime")
        os.makedirs(os.path.join(database, "packages"))
        shutil.copy(package, os.path.join(database, "packages"))
        built = run("update-mime-database", database)
        self.assertEqual(built.returncode, 0, built.stdout)
        with open(os.path.join(database, "globs2"), encoding="utf-8") as f:
            globs = [line.strip().split(":") for line in f if not line.startswith("#")]
        self.assertIn(["application/x-tavlin-preset", "*.tvp"], [g[1:3] for g in globs])

    def test_the_man_page(self):
        page = self.path("share", "man", "man1", "tavlin.1")
        with open(page, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith(".TH TAVLIN 1"))
        self.assertNotIn("@", text, "every placeholder filled in")
        self.assertIn(self.path("share", "tavlin", "guide", "index.html").replace(self.prefix, ""), text)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = sys.argv.pop(1)
    unittest.main()
