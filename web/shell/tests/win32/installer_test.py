#!/usr/bin/env python3
"""kelva-setup.exe under Wine, silently, in one scratch Wine prefix of its own (a fresh prefix
costs time, so the cases run in order and each builds on the one before): the refusals, an
install in server mode, an upgrade in place to local mode, and the uninstall.

usage: installer_test.py KELVA_SETUP_EXE STRIPPED_KELVA_EXE
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SETUP, STRIPPED_EXE = sys.argv[1], sys.argv[2]
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelva"
SETTINGS_KEY = r"HKCU\Software\Kelva"
SERVER = "https://кельва.example.ru/офис/?a=b c"


def unescape(text):
    """A .reg file's string without its backslash escapes."""
    return re.sub(r"\\(.)", r"\1", text)


class Prefix:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelva-setup-")
        self.env = dict(
            os.environ,
            WINEPREFIX=self.dir,
            WINEDEBUG="-all",
            LC_ALL="C.UTF-8",
            # No Mono or Gecko prompts, and no menu entries written into the real desktop.
            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
        )

    def start(self):
        # One server for all the runs: without it each one waits for Wine's services.
        subprocess.run(
            ["wineserver", "-p"],
            env=self.env,
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.run("cmd", "/c", "exit")
        out = self.run("cmd", "/c", "echo %LOCALAPPDATA%& echo %APPDATA%& echo %TEMP%").stdout
        self.local, self.roaming, self.temp = (self.unix(p) for p in out.splitlines()[:3])

    def run(self, *args, check=True):
        # Output through a file, not a pipe: Wine's background processes inherit the streams
        # and would hold a pipe open.
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(
                ["wine", *args],
                env=self.env,
                stdout=out,
                stderr=out,
                stdin=subprocess.DEVNULL,
                timeout=180,
            )
            out.seek(0)
            done.stdout = out.read().decode("utf-8", "replace")
        if check and done.returncode != 0:
            raise AssertionError(f"wine {args}: {done.returncode} {done.stdout}")
        return done

    def unix(self, windows_path):
        return subprocess.run(
            ["winepath", "-u", windows_path],
            env=self.env,
            check=True,
            capture_output=True,
            text=True,
        ).stdout.strip()

    def windows(self, unix_path):
        return subprocess.run(
            ["winepath", "-w", unix_path], env=self.env, check=True, capture_output=True, text=True
        ).stdout.strip()

    def registry(self, key):
        """The key's values as {name: text or int}, or None when it is missing. Exported to a
        file: reg's printed output is in the console's code page, which has no Cyrillic."""
        export = os.path.join(self.dir, "drive_c", "export.reg")
        done = self.run("reg", "export", key, self.windows(export), "/y", check=False)
        if done.returncode != 0:
            return None
        with open(export, encoding="utf-16") as f:
            text = f.read()
        os.remove(export)
        values = {}
        for name, string, dword in re.findall(
            r'^"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))$', text, re.M
        ):
            values[unescape(name)] = int(dword, 16) if dword else unescape(string)
        return values

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        subprocess.run(["wineserver", "-w"], env=self.env)
        shutil.rmtree(self.dir, ignore_errors=True)


def shortcut_strings(path):
    """The shell link's string data: name, relative path, working dir, arguments, icon."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # item id list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # link info
        pos += struct.unpack_from("<I", data, pos)[0]
    unicode = flags & 0x80
    strings = {}
    for bit, name in [
        (0x4, "name"),
        (0x8, "relative"),
        (0x10, "workdir"),
        (0x20, "args"),
        (0x40, "icon"),
    ]:
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            size = count * (2 if unicode else 1)
            raw = data[pos + 2 : pos + 2 + size]
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            pos += 2 + size
    return strings, data


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = Prefix()
        cls.addClassCleanup(cls.wine.close)
        cls.wine.start()
        cls.program = os.path.join(cls.wine.local, "Programs", "Kelva")
        cls.shortcut = os.path.join(
            cls.wine.roaming, "Microsoft/Windows/Start Menu/Programs/Kelva.lnk"
        )
        cls.data = os.path.join(cls.wine.local, "com.kelva.desktop")

    def setup(self, *options):
        return self.wine.run(SETUP, "/S", *options, check=False).returncode

    def assert_refused(self, options, reason):
        """Exit code 2, the reason in %TEMP%\\kelva-setup.log, and nothing installed."""
        log = os.path.join(self.wine.temp, "kelva-setup.log")
        if os.path.exists(log):
            os.remove(log)
        self.assertEqual(self.setup(*options), 2)
        with open(log, encoding="utf-16") as f:
            self.assertIn(reason, f.read())
        self.assert_nothing_installed()

    def assert_nothing_installed(self):
        self.assertFalse(os.path.exists(self.program))
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.wine.registry(UNINSTALL_KEY))

    def assert_entry(self):
        entry = self.wine.registry(UNINSTALL_KEY)
        self.assertIsNotNone(entry)
        folder = self.wine.windows(self.program)
        self.assertEqual(entry["DisplayName"], "Kelva")
        self.assertEqual(entry["DisplayVersion"], "0.1.0")
        self.assertEqual(entry["Publisher"], "kelva")
        self.assertEqual(entry["DisplayIcon"], folder + r"\kelva.exe,0")
        self.assertEqual(entry["UninstallString"], f'"{folder}\\uninstall.exe"')
        self.assertEqual(entry["QuietUninstallString"], f'"{folder}\\uninstall.exe" /S')
        # In KiB, about the folder's size.
        size_kib = entry["EstimatedSize"]
        on_disk = (
            sum(os.path.getsize(os.path.join(self.program, f)) for f in os.listdir(self.program))
            // 1024
        )
        self.assertLessEqual(abs(size_kib - on_disk), 8, (size_kib, on_disk))

    def assert_shortcut(self, workdir):
        strings, data = shortcut_strings(self.shortcut)
        self.assertEqual(strings.get("workdir", "").lower(), workdir.lower())
        target = self.wine.windows(os.path.join(self.program, "kelva.exe")).lower()
        self.assertTrue(
            target.encode("utf-16-le") in data.lower() or target.encode() in data.lower(),
            "the shortcut does not start kelva.exe",
        )

    def test_install_upgrade_uninstall(self):
        # Without the WebView2 Runtime nothing is installed.
        self.assert_refused([f"/SERVER={SERVER}"], "нужна среда выполнения Microsoft Edge WebView2")

        self.wine.run(
            "reg", "add", RUNTIME_KEY, "/v", "pv", "/t", "REG_SZ", "/d", "131.0.2903.40", "/f"
        )
        backend = os.path.join(self.wine.dir, "drive_c", "Проекты", "Kelva backend")
        os.makedirs(backend)
        backend_win = self.wine.windows(backend)
        refusals = [
            ("neither a backend nor a server", [], "Укажите /BACKEND=папка"),
            ("both", [f"/SERVER={SERVER}", f"/BACKEND={backend_win}"], "что-то одно"),
            ("a backend folder without run.py", [f"/BACKEND={backend_win}"], "нет run.py"),
            (
                "an address that is not http(s)",
                ["/SERVER=kelva.example.ru"],
                "должен начинаться с http:// или https://",
            ),
            (
                "a file share",
                ["/SERVER=file://host/share/x.html"],
                "должен начинаться с http:// или https://",
            ),
            ("an address without a host", ["/SERVER=https://"], "нет имени сервера"),
            ("a path for a host", ["/SERVER=https:///x"], "нет имени сервера"),
            (
                "an address over two lines",
                ["/SERVER=https://a.example/\nhttps://b.example/"],
                "одной строкой",
            ),
            ("a folder named run.py", [f"/BACKEND={backend_win}\\nested"], "нет run.py"),
        ]
        os.makedirs(os.path.join(backend, "nested", "run.py"))
        for case, options, reason in refusals:
            with self.subTest(case):
                self.assert_refused(options, reason)

        # Server mode: the address beside kelva.exe, as UTF-8.
        self.assertEqual(self.setup(f"/SERVER={SERVER}"), 0)
        self.assertEqual(
            sorted(os.listdir(self.program)),
            ["WebView2Loader.dll", "kelva.exe", "server.txt", "uninstall.exe"],
        )
        with open(os.path.join(self.program, "server.txt"), "rb") as f:
            self.assertEqual(f.read(), (SERVER + "\n").encode())
        with open(os.path.join(self.program, "kelva.exe"), "rb") as f, open(
            STRIPPED_EXE, "rb"
        ) as built:
            self.assertEqual(f.read(), built.read(), "kelva.exe is not the stripped build")
        self.assert_shortcut(self.wine.windows(self.program))
        self.assert_entry()

        # Upgrade in place to local mode: the same folder and entry, new files, server.txt gone,
        # the shortcut starting in the project.
        with open(os.path.join(backend, "run.py"), "w") as f:
            f.write("print('backend')\n")
        with open(os.path.join(self.program, "kelva.exe"), "wb") as f:
            f.write(b"an older kelva.exe")
        self.assertEqual(self.setup(f"/BACKEND={backend_win}"), 0)
        self.assertEqual(
            sorted(os.listdir(self.program)), ["WebView2Loader.dll", "kelva.exe", "uninstall.exe"]
        )
        self.assertEqual(
            os.path.getsize(os.path.join(self.program, "kelva.exe")), os.path.getsize(STRIPPED_EXE)
        )
        self.assert_shortcut(backend_win)
        self.assert_entry()

        # A later silent upgrade with no option keeps the choice.
        self.assertEqual(self.setup(), 0)
        self.assert_shortcut(backend_win)
        self.assertEqual(self.wine.registry(SETTINGS_KEY), {"Backend": backend_win})

        # The uninstaller removes the program, shortcut and entry, and keeps the pages' data.
        os.makedirs(os.path.join(self.data, "EBWebView"))
        for path in [
            os.path.join(self.data, "EBWebView", "Local State"),
            os.path.join(self.program, "kelva-client.log"),
        ]:
            with open(path, "w") as f:
                f.write("{}")
        self.wine.run(os.path.join(self.program, "uninstall.exe"), "/S")
        # It goes on in a copy of itself; its settings key is the last thing it removes.
        deadline = time.monotonic() + 60
        while self.wine.registry(SETTINGS_KEY) is not None and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assert_nothing_installed()
        self.assertIsNone(self.wine.registry(SETTINGS_KEY))
        self.assertTrue(os.path.exists(os.path.join(self.data, "EBWebView", "Local State")))
        self.assertTrue(os.path.exists(os.path.join(backend, "run.py")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
