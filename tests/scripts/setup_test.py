"""scripts/setup run as root in a copy of the tree, under sudo by a user who is not root and from
a root shell: with the packages already there it only builds, as the owner of the checkout, it
changes nothing that is not the checkout's, and it refuses a caller that is no user here before
it changes anything. cmake is reached through a recorder that notes who ran it, and so who made
the build's files. Real builds of a small target show that the user then builds again and
runs tests in it without root; elsewhere the recorder stands in for the build."""

import argparse
import os
import pwd
import shutil
import stat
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
APT_STUB = "#!/bin/sh\necho \"$0 $*\" >>{log}\necho 'setup test: a package is missing' >&2\nexit 1\n"
# Says that no package is installed, so that setup's first change would be to install them.
DPKG_QUERY_STUB = "#!/bin/sh\nexit 1\n"
# Notes the ids of each cmake run, which are those of the files it makes, then runs cmake or
# makes what a configure and a build would make in build/.
CMAKE_RECORDER = "#!/bin/sh\necho \"$(id -ru) $(id -u) $(id -rg) $(id -g) $(id -G)\" >>{log}\n{action}\n"
RUN_CMAKE = 'exec {cmake} "$@"'
MAKE_BUILD = 'if [ "$1" = --build ]; then touch "$2/built"; else mkdir -p build && touch build/CMakeCache.txt; fi'

paths = argparse.Namespace()


def not_the_trees(folder, names):
    """What a clone leaves out: the builds, the repository and Python's caches."""
    top = os.path.samefile(folder, paths.source)
    return [n for n in names if n == "__pycache__" or (top and (n in ("build", ".git") or n.startswith("build-")))]


def ids_of(user):
    """The real and effective user and group ids of a run as `user`, and the groups the user
    database gives them."""
    uid, gid = str(user.pw_uid), str(user.pw_gid)
    return (uid, uid, gid, gid, {str(g) for g in os.getgrouplist(user.pw_name, user.pw_gid)})


def no_ones_uid():
    uid = 4242
    while True:
        try:
            pwd.getpwuid(uid)
            uid += 1
        except KeyError:
            return uid


@unittest.skipUnless(IS_ROOT, "runs scripts/setup as root on behalf of another user")
class SetupUnderSudoTest(unittest.TestCase):
    def setUp(self):
        self.user = pwd.getpwnam("nobody")
        self.folder = tempfile.mkdtemp(prefix="setup-test-")
        self.addCleanup(shutil.rmtree, self.folder)
        os.chmod(self.folder, 0o755)
        self.clone = os.path.join(self.folder, "kit")
        shutil.copytree(paths.source, self.clone, symlinks=True, ignore=not_the_trees)
        self.give(self.user)
        self.cmake_log = self.log("cmake.log")
        self.apt_log = self.log("apt.log")
        self.stubs = self.folder_of_programs("stubs", {"apt-get": APT_STUB.format(log=self.apt_log)})
        self.real_cmake = self.cmake_recorder("real-cmake", RUN_CMAKE.format(cmake=shutil.which("cmake")))
        self.stand_in_cmake = self.cmake_recorder("stand-in-cmake", MAKE_BUILD)

    def log(self, name):
        """An empty file that a run as any user may add to."""
        path = os.path.join(self.folder, name)
        open(path, "w").close()
        os.chmod(path, 0o666)
        return path

    def folder_of_programs(self, name, programs):
        folder = os.path.join(self.folder, name)
        os.mkdir(folder)
        for program, text in programs.items():
            path = os.path.join(folder, program)
            with open(path, "w") as out:
                out.write(text)
            os.chmod(path, 0o755)
        return folder

    def cmake_recorder(self, name, action):
        """A folder whose cmake records who ran it, then does `action`."""
        return self.folder_of_programs(name, {"cmake": CMAKE_RECORDER.format(log=self.cmake_log, action=action)})

    def give(self, user):
        for path in self.entries():
            os.chown(path, user.pw_uid, user.pw_gid, follow_symlinks=False)

    def entries(self):
        yield self.clone
        for folder, folders, files in os.walk(self.clone):
            for name in folders + files:
                yield os.path.join(folder, name)

    def cmake_runs(self):
        """The ids of each cmake run, as ids_of gives them."""
        with open(self.cmake_log) as log:
            return [(*line.split()[:4], set(line.split()[4:])) for line in log]

    def as_user(self, *command):
        environment = {"PATH": os.environ["PATH"], "HOME": self.clone}
        return subprocess.run(command, cwd=self.clone, env=environment, user=self.user.pw_uid,
                              group=self.user.pw_gid, extra_groups=[], capture_output=True, text=True,
                              timeout=TIMEOUT)

    def setup_under_sudo(self, cmake_folder, first=(), **sudo):
        """Runs setup as sudo would for the user, with `sudo` overriding the SUDO_ variables and
        `first` the folders put first on PATH."""
        names = dict(SUDO_USER=self.user.pw_name, SUDO_UID=str(self.user.pw_uid), SUDO_GID=str(self.user.pw_gid))
        names.update(sudo)
        return self.setup(cmake_folder, first, **names)

    def setup(self, cmake_folder, first=(), **sudo):
        """Runs setup as root with the SUDO_ variables `sudo` and no others."""
        search = os.pathsep.join([*first, self.stubs, cmake_folder, os.environ["PATH"]])
        environment = {n: v for n, v in os.environ.items() if not n.startswith("SUDO_")}
        environment.update(sudo, PATH=search)
        setup = subprocess.run([os.path.join(self.clone, "scripts", "setup"), "--target", TARGET], cwd=self.clone,
                               env=environment, capture_output=True, text=True, timeout=TIMEOUT)
        # With stubs put first the test itself says what is missing.
        if "setup test: a package is missing" in setup.stderr and not first:
            self.skipTest("scripts/setup has packages to install first")
        return setup

    def assertSetUp(self, setup):
        self.assertEqual(setup.returncode, 0, setup.stdout[-2000:] + setup.stderr[-2000:])

    def assertTheUsersToBuildAndTest(self):
        self.assertEqual(self.cmake_runs(), [ids_of(self.user)] * 2)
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
        self.assertSetUp(self.setup_under_sudo(self.real_cmake))
        self.assertTheUsersToBuildAndTest()

    def test_a_build_that_root_made_before_becomes_the_users(self):
        configured = subprocess.run(["cmake", "-S", ".", "-B", "build"], cwd=self.clone, capture_output=True,
                                    text=True, timeout=TIMEOUT)
        self.assertEqual(configured.returncode, 0, configured.stderr)
        self.assertSetUp(self.setup_under_sudo(self.real_cmake))
        self.assertTheUsersToBuildAndTest()

    def test_links_in_build_change_nothing_they_lead_to(self):
        # A file of root's that the user may write: given to the user, they could also change its mode.
        root = pwd.getpwuid(0)
        rows = [
            # (who owns build/, who owns the folder in it that holds the link, the link)
            ("a hard link in the user's build/", self.user, self.user, os.link),
            ("a hard link in a folder of the user's in root's build/", root, self.user, os.link),
            ("a symbolic link in root's build/", root, root, os.symlink),
        ]
        build = os.path.join(self.clone, "build")
        for number, (label, build_owner, folder_owner, make_link) in enumerate(rows):
            with self.subTest(label):
                shutil.rmtree(build, ignore_errors=True)
                outside = os.path.join(self.folder, f"outside-{number}.log")
                with open(outside, "w") as out:
                    out.write("root's lines\n")
                os.chmod(outside, 0o666)
                inner = os.path.join(build, "CMakeFiles")
                os.makedirs(inner)
                os.chown(build, build_owner.pw_uid, build_owner.pw_gid)
                os.chown(inner, folder_owner.pw_uid, folder_owner.pw_gid)
                make_link(outside, os.path.join(inner, "planted"))
                open(self.cmake_log, "w").close()
                self.assertSetUp(self.setup_under_sudo(self.stand_in_cmake))
                info = os.stat(outside)
                self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (0, 0, 0o666))
                with open(outside) as changed:
                    self.assertEqual(changed.read(), "root's lines\n")
                self.assertEqual(os.lstat(build).st_uid, self.user.pw_uid)
                self.assertEqual(self.cmake_runs(), [ids_of(self.user)] * 2)

    def test_a_clone_that_root_owns_is_built_as_root(self):
        # The user cannot write into it; its build is root's, as the clone is.
        root = pwd.getpwuid(0)
        self.give(root)
        self.assertSetUp(self.setup_under_sudo(self.stand_in_cmake))
        self.assertEqual([run[:4] for run in self.cmake_runs()], [("0",) * 4] * 2)
        self.assertEqual({os.lstat(p).st_uid for p in self.entries()}, {0})

    def test_from_a_root_shell_the_build_is_roots(self):
        self.assertSetUp(self.setup(self.stand_in_cmake))
        self.assertEqual([run[:4] for run in self.cmake_runs()], [("0",) * 4] * 2)

    def test_a_caller_that_is_not_a_user_here_is_refused_before_anything_changes(self):
        nobody = str(self.user.pw_uid)
        rows = [
            ("a SUDO_UID of no user", {"SUDO_UID": str(no_ones_uid())}),
            ("a SUDO_UID that is an option", {"SUDO_UID": "-1"}),
            ("a SUDO_UID with a leading zero", {"SUDO_UID": "0" + nobody}),
            ("an empty SUDO_UID", {"SUDO_UID": ""}),
            ("a SUDO_GID that is not the user's", {"SUDO_GID": "0"}),
            ("a SUDO_USER that another id has", {"SUDO_USER": "root"}),
            ("no SUDO_USER", {"SUDO_USER": ""}),
        ]
        # Where setup went on, it would install packages first.
        not_installed = self.folder_of_programs("not-installed", {"dpkg-query": DPKG_QUERY_STUB})
        for label, sudo in rows:
            with self.subTest(label, **sudo):
                setup = self.setup_under_sudo(self.stand_in_cmake, first=[not_installed], **sudo)
                self.assertEqual(setup.returncode, 1, setup.stdout + setup.stderr)
                self.assertEqual(setup.stdout, "")
                self.assertRegex(setup.stderr, r"\Asetup: [^\n]+\n\Z")
                self.assertEqual((self.cmake_runs(), os.path.getsize(self.apt_log)), ([], 0))
                self.assertFalse(os.path.lexists(os.path.join(self.clone, "build")))

    def test_a_clone_of_a_third_user_is_refused(self):
        self.give(pwd.getpwnam("daemon"))
        setup = self.setup_under_sudo(self.stand_in_cmake)
        self.assertEqual(setup.returncode, 1, setup.stdout + setup.stderr)
        self.assertRegex(setup.stderr, r"\Asetup: [^\n]+\n\Z")
        self.assertEqual(self.cmake_runs(), [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    vars(paths).update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
