"""scripts/setup run under sudo by a user who is not root, in a copy of the tree that user owns:
with the packages already there it only builds, and the build is the user's, who then builds
again and runs tests in it without root. One small target keeps the run short."""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

IS_ROOT = os.geteuid() == 0
TIMEOUT = 240
TARGET = "platform_tests"
SOURCE = "sdk/platform/open_with_lock.cpp"
TESTS = r"^OpenWithLock\."
# Put first on PATH: the test must never install packages.
APT_STUB = "#!/bin/sh\necho 'setup test: a package is missing' >&2\nexit 1\n"

paths = argparse.Namespace()


def not_the_trees(folder, names):
    """What a clone leaves out: the builds, the repository and Python's caches."""
    top = os.path.samefile(folder, paths.source)
    return [n for n in names if n == "__pycache__" or (top and (n in ("build", ".git") or n.startswith("build-")))]


@unittest.skipUnless(IS_ROOT, "runs scripts/setup as root on behalf of another user")
class SetupUnderSudoTest(unittest.TestCase):
    def setUp(self):
        self.user = pwd.getpwnam("nobody")
        folder = tempfile.mkdtemp(prefix="setup-test-")
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        self.clone = os.path.join(folder, "kit")
        shutil.copytree(paths.source, self.clone, symlinks=True, ignore=not_the_trees)
        for path in self.entries():
            os.chown(path, self.user.pw_uid, self.user.pw_gid, follow_symlinks=False)
        self.stubs = os.path.join(folder, "stubs")
        os.mkdir(self.stubs)
        stub = os.path.join(self.stubs, "apt-get")
        with open(stub, "w") as out:
            out.write(APT_STUB)
        os.chmod(stub, 0o755)

    def entries(self):
        yield self.clone
        for folder, folders, files in os.walk(self.clone):
            for name in folders + files:
                yield os.path.join(folder, name)

    def as_user(self, *command):
        environment = {"PATH": os.environ["PATH"], "HOME": self.clone}
        return subprocess.run(command, cwd=self.clone, env=environment, user=self.user.pw_uid,
                              group=self.user.pw_gid, extra_groups=[], capture_output=True, text=True,
                              timeout=TIMEOUT)

    def setup_under_sudo(self):
        environment = dict(os.environ, SUDO_USER=self.user.pw_name, SUDO_UID=str(self.user.pw_uid),
                           SUDO_GID=str(self.user.pw_gid), PATH=self.stubs + os.pathsep + os.environ["PATH"])
        setup = subprocess.run([os.path.join(self.clone, "scripts", "setup"), "--target", TARGET], cwd=self.clone,
                               env=environment, capture_output=True, text=True, timeout=TIMEOUT)
        if "setup test: a package is missing" in setup.stderr:
            self.skipTest("scripts/setup has packages to install first")
        self.assertEqual(setup.returncode, 0, setup.stdout[-2000:] + setup.stderr[-2000:])

    def assertTheUsersToBuildAndTest(self):
        others = [p for p in self.entries() if os.lstat(p).st_uid != self.user.pw_uid]
        self.assertEqual(others[:5], [])
        touched = self.as_user("touch", SOURCE)
        self.assertEqual(touched.returncode, 0, touched.stderr)
        rebuilt = self.as_user("cmake", "--build", "build", "--target", TARGET)
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stdout[-2000:] + rebuilt.stderr[-2000:])
        self.assertIn(os.path.basename(SOURCE) + ".o", rebuilt.stdout)
        tested = self.as_user("ctest", "--test-dir", "build", "-R", TESTS)
        self.assertEqual(tested.returncode, 0, tested.stdout[-2000:] + tested.stderr[-2000:])
        self.assertIn("100% tests passed", tested.stdout)

    def test_the_build_is_the_users(self):
        self.setup_under_sudo()
        self.assertTheUsersToBuildAndTest()

    def test_a_build_that_root_made_before_becomes_the_users(self):
        configured = subprocess.run(["cmake", "-S", ".", "-B", "build"], cwd=self.clone, capture_output=True,
                                    text=True, timeout=TIMEOUT)
        self.assertEqual(configured.returncode, 0, configured.stderr)
        self.setup_under_sudo()
        self.assertTheUsersToBuildAndTest()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    vars(paths).update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
