"""Installs the build into a temporary prefix, as `cmake --install` does for an administrator:
the four programs land in <prefix>/bin, service-tool set-user-ID root in the product group,
and a missing group or a missing root is refused with a clear message."""

import argparse
import grp
import os
import stat
import subprocess
import sys
import tempfile
import unittest

PRODUCT_GROUP = "vistaloom"
CLIENTS = ["translate-tool", "cache-tool", "depend-tool"]
IS_ROOT = os.geteuid() == 0

paths = argparse.Namespace()


def group_exists():
    try:
        grp.getgrnam(PRODUCT_GROUP)
        return True
    except KeyError:
        return False


def install(prefix):
    return subprocess.run(["cmake", "--install", paths.build, "--prefix", prefix],
                          capture_output=True, text=True, timeout=60)


class InstallTest(unittest.TestCase):
    def assertClientsInstalled(self, prefix):
        for name in CLIENTS:
            with self.subTest(client=name):
                mode = os.stat(os.path.join(prefix, "bin", name)).st_mode
                self.assertTrue(stat.S_ISREG(mode) and mode & stat.S_IXOTH)
                self.assertFalse(mode & (stat.S_ISUID | stat.S_ISGID))

    @unittest.skipIf(group_exists(), "the product group exists on this machine")
    def test_missing_group_is_named_and_the_launcher_not_installed(self):
        with tempfile.TemporaryDirectory() as prefix:
            result = install(prefix)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(f"group '{PRODUCT_GROUP}', which does not exist", result.stderr)
            self.assertClientsInstalled(prefix)
            self.assertFalse(os.path.exists(os.path.join(prefix, "bin", "service-tool")))

    @unittest.skipUnless(IS_ROOT, "making the launcher root's needs root")
    def test_launcher_is_set_user_id_root_in_the_product_group(self):
        made_group = not group_exists()
        if made_group:
            subprocess.run(["groupadd", "--system", PRODUCT_GROUP], check=True)
        try:
            with tempfile.TemporaryDirectory() as prefix:
                result = install(prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertClientsInstalled(prefix)
                info = os.stat(os.path.join(prefix, "bin", "service-tool"))
                self.assertEqual((info.st_uid, grp.getgrgid(info.st_gid).gr_name, stat.S_IMODE(info.st_mode)),
                                 (0, PRODUCT_GROUP, 0o4750))
        finally:
            if made_group:
                subprocess.run(["groupdel", PRODUCT_GROUP], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    options, rest = parser.parse_known_args()
    vars(paths).update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
