"""The installed program folder, end to end without a display.

Installs a build into a fresh stand-in root the way install-product.sh does
for a person, then checks what the installer records against what is on
disk, and that the installed uninstaller, run silently, removes the folder
(with the files the programs wrote there at run time) and the registry key.

Usage: python3 test_installed_program_folder.py <source folder> <build folder>
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SOURCE, BUILD = (pathlib.Path(p).resolve() for p in sys.argv[1:3])
UNINSTALL_KEY = ("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                 "4F1C9B27-83DA-4E65-B0C2-7A19D5E3F846")
PROGRAM_FOLDER = "Program Files (x86)/Folioka办公"
PROGRAM_FOLDER_WINDOWS = "C:\\Program Files (x86)\\Folioka办公"
# What the programs write into their folder while they run: the main
# program's settings, database, logs and crash dumps, the browser
# sub-process's cache and log folders, the statistics stand-in's record.
RUN_TIME_NAMES = {"config.dpt", "db.dat", "qvrswork.log", "log.txt", "writelogg.log", "*.dmp",
                  "Log", "BrowserCache", "tallyo-events.log"}


def read_uninstall_list(path):
    data = path.read_bytes()
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", "the list ends with CRLF"
    assert all(b"\n" not in line for line in lines), "every line ends with CRLF"
    text = [line.decode("gbk") for line in lines[:-1]]
    assert text[0] == "[Uninstall]", text[0]
    return dict(line.rsplit("=", 1) for line in text[1:])


class InstalledProgramFolder(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.scratch.name)
        self.folder = self.root / "drive_c" / PROGRAM_FOLDER
        self.env = dict(os.environ, WIN32_STANDIN_ROOT=str(self.root))
        subprocess.run(["bash", str(SOURCE / "scripts/install-product.sh"), str(BUILD),
                        str(self.folder), str(self.root)], check=True, env=self.env,
                       stdout=subprocess.DEVNULL)
        self.entries = read_uninstall_list(self.folder / "Unins.dat")

    def tearDown(self):
        self.scratch.cleanup()

    def query(self, value):
        return subprocess.run([str(BUILD / "bin/reg"), "query", UNINSTALL_KEY, "/v", value,
                               "/reg:32"], env=self.env, capture_output=True, text=True)

    def test_list_names_exactly_what_was_installed(self):
        installed = {p.relative_to(self.folder).as_posix() for p in self.folder.rglob("*")}
        for name in ("QvrsWork", "libKDQvrsWorkCef.so", "KDSDK", "KDSDK2.dll", "uninst",
                     "Tallyo.dll", "deploy.ini", "html/qvrsbg/abouts.html",
                     "html/qvrsbg/downloads.html", "Unins.dat"):
            self.assertIn(name, installed)
        files = {name.replace("\\", "/"): kind for name, kind in self.entries.items()
                 if kind in ("3", "4")}
        self.assertEqual(installed, set(files) - RUN_TIME_NAMES)
        self.assertFalse(installed & RUN_TIME_NAMES, "run-time names are not installed")
        self.assertEqual(RUN_TIME_NAMES, set(files) - installed)
        for name in installed:
            expected = "4" if (self.folder / name).is_dir() else "3"
            self.assertEqual(expected, files[name], name)
        for name in RUN_TIME_NAMES:
            self.assertEqual("3", files[name], name)  # a missing name counts as removed
        others = {kind: name for name, kind in self.entries.items() if kind not in ("3", "4")}
        self.assertEqual({"1", "7"}, set(others))
        self.assertEqual(UNINSTALL_KEY.rsplit("\\", 1)[1], others["1"])

    def test_registry_key_holds_channel_and_install_state(self):
        self.assertRegex(self.query("Channel").stdout, r"Channel\s+REG_SZ\s+kedo")
        self.assertRegex(self.query("InstallStat").stdout, r"InstallStat\s+REG_DWORD\s+0x1")

    def test_silent_uninstall_removes_folder_and_key(self):
        # As the programs leave the folder after a run.
        for name in ("config.dpt", "db.dat", "20261214101010.dmp", "Log/render.log",
                     "BrowserCache/Cache/data_0"):
            (self.folder / name).parent.mkdir(parents=True, exist_ok=True)
            (self.folder / name).write_bytes(b"x")
        uninstaller = subprocess.run(
            [str(self.folder / "uninst"), "/u", PROGRAM_FOLDER_WINDOWS + "\\Unins.dat", "/s"],
            cwd="/", env=self.env, timeout=100, capture_output=True)
        self.assertEqual(0, uninstaller.returncode, uninstaller.stderr)
        self.assertFalse(self.folder.exists(), sorted(map(str, self.folder.rglob("*"))))
        self.assertNotEqual(0, self.query("Channel").returncode)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
