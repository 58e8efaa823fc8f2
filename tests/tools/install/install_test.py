"""Installs the build into a temporary prefix, as `cmake --install` does for an administrator:
the four programs land in <prefix>/bin, service-tool set-user-ID root in the product group,
and a missing group or a missing root is refused with a clear message before any file is
installed."""

import argparse
import contextlib
import grp
import os
import pwd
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


def install(prefix, **user):
    """`user` holds subprocess's user, group and extra_groups where a user other than the test's
    installs."""
    return subprocess.run(["cmake", "--install", paths.build, "--prefix", prefix],
                          capture_output=True, text=True, timeout=60, **user)


@contextlib.contextmanager
def product_group():
    """The product group, made for the test where the machine has none, and removed after."""
    made_group = not group_exists()
    if made_group:
        subprocess.run(["groupadd", "--system", PRODUCT_GROUP], check=True)
    try:
        yield
    finally:
        if made_group:
            subprocess.run(["groupdel", PRODUCT_GROUP], check=True)


class InstallTest(unittest.TestCase):
    def assertClientsInstalled(self, prefix):
        for name in CLIENTS:
            with self.subTest(client=name):
                mode = os.stat(os.path.join(prefix, "bin", name)).st_mode
                self.assertTrue(stat.S_ISREG(mode) and mode & stat.S_IXOTH)
                self.assertFalse(mode & (stat.S_ISUID | stat.S_ISGID))

    def assertRefusedAndNothingInstalled(self, result, prefix, reason):
        self.assertEqual(os.listdir(prefix), [])
        self.assertNotEqual(result.returncode, 0)
        # CMake breaks the message's lines.
        message = " ".join(result.stderr.split())
        self.assertIn(reason, message)
        self.assertIn("nothing is installed", message)

    @unittest.skipIf(group_exists(), "the product group exists on this machine")
    def test_missing_group_is_named_and_nothing_installed(self):
        with tempfile.TemporaryDirectory() as prefix:
            self.assertRefusedAndNothingInstalled(install(prefix), prefix,
                                                  f"group '{PRODUCT_GROUP}', which does not exist here: create it "
                                                  f"(groupadd --system {PRODUCT_GROUP})")

    @unittest.skipUnless(IS_ROOT, "making the product group and a prefix of another user's needs root")
    def test_an_installer_that_is_not_root_installs_nothing(self):
        nobody = pwd.getpwnam("nobody")
        with product_group(), tempfile.TemporaryDirectory() as prefix:
            os.chown(prefix, nobody.pw_uid, nobody.pw_gid)
            result = install(prefix, user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[])
            self.assertRefusedAndNothingInstalled(result, prefix, "install as root")

    @unittest.skipUnless(IS_ROOT, "making the launcher root's needs root")
    def test_launcher_is_set_user_id_root_in_the_product_group(self):
        with product_group(), tempfile.TemporaryDirectory() as prefix:
            result = install(prefix)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertClientsInstalled(prefix)
            info = os.stat(os.path.join(prefix, "bin", "service-tool"))
            self.assertEqual((info.st_uid, grp.getgrgid(info.st_gid).gr_name, stat.S_IMODE(info.st_mode)),
                             (0, PRODUCT_GROUP, 0o4750))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    options, rest = parser.parse_known_args()
    vars(paths).update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
