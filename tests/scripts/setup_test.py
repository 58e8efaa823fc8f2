"""scripts/setup run as root in a copy of the tree, under sudo by a user who is not root and from
a root shell: with the packages already there it only builds, always as the owner of the
checkout, under sudo as the caller alone, in a session with no terminal; it changes nothing that is
not the checkout's, runs nothing written into it while it runs, and refuses before it changes
anything a caller that is no user here, a checkout that is not the builder's (root's under sudo,
a user's from a root shell) and a build/ to make anew that holds a mount. A build/ with entries
of root's is made anew under sudo and refused without it, by setup and by scripts/test. cmake is
reached through a recorder that notes who ran it, where and with what environment, and so who
made the build's files. Real builds of a small target show that the user then builds again and
runs tests in it without root; elsewhere the recorder stands in for the build."""

import argparse
import collections
import grp
import os
import pwd
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time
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
# Notes the ids of each cmake run, which are those of the files it makes, where it runs and its
# environment, then runs cmake or makes what a configure and a build would make in build/.
CMAKE_RECORDER = ("#!/bin/sh\nprintf '%s\\t%s\\t%s\\t%s\\t%s\\t%s\\t%s\\n' \"$(id -ru) $(id -u) $(id -rg) $(id -g)\" "
                  "\"$(id -G)\" \"$(env pwd -P)\" \"$PWD\" \"$HOME\" \"$USER\" \"$LOGNAME\" >>{log}\n{action}\n")
RUN_CMAKE = 'exec {cmake} "$@"'
MAKE_BUILD = 'if [ "$1" = --build ]; then touch "$2/built"; else mkdir -p build && touch build/CMakeCache.txt; fi'

# Pushes a command into each terminal it has (its standard descriptors, /dev/tty) as input
# (TIOCSTI), as a build could, and notes what each try gave.
PUSHER = """
import fcntl, os, sys, termios
command, log = sys.argv[1] + "\\n", sys.argv[2]
tries = []
descriptors = [0, 1, 2]
try:
    descriptors.append(os.open("/dev/tty", os.O_RDWR))
except OSError as error:
    tries.append("/dev/tty: " + error.strerror)
for descriptor in descriptors:
    try:
        for byte in command.encode():
            fcntl.ioctl(descriptor, termios.TIOCSTI, bytes([byte]))
        tries.append(f"{descriptor}: pushed")
    except OSError as error:
        tries.append(f"{descriptor}: {error.strerror}")
with open(log, "a") as out:
    out.write(", ".join(tries) + "\\n")
"""
# Adds a line to the setup script that runs it, as the build of the script's owner could.
APPEND_TO_SETUP = 'if [ "$1" = --build ]; then printf "\\ntouch {marker}\\n" >>scripts/setup; fi'
# A second local user's loop exchanging two names (renameat2 RENAME_EXCHANGE), until the stop
# file exists or the seconds have passed; it leaves the names as they started.
EXCHANGER = """
import ctypes, os, sys, time
first, second, seconds, stop = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
renameat2 = ctypes.CDLL(None, use_errno=True).renameat2
end, flips = time.monotonic() + seconds, 0
while time.monotonic() < end and not os.path.exists(stop):
    for _ in range(200):
        if renameat2(-100, first.encode(), -100, second.encode(), 2) != 0:
            sys.exit(os.strerror(ctypes.get_errno()))
        flips += 1
if flips % 2:
    renameat2(-100, first.encode(), -100, second.encode(), 2)
print(flips)
"""
# Runs of setup that start while the name leads to the checkout, and bounds on all tries.
RACE_RUNS = 300
RACE_TRIES = 3000
RACE_SECONDS = 60
ONE_LINE = r"\Asetup: [^\n]+\n\Z"

Run = collections.namedtuple("Run", "ids cwd pwd home user logname")

paths = argparse.Namespace()


def not_the_trees(folder, names):
    """What a clone leaves out: the builds, the repository and Python's caches."""
    top = os.path.samefile(folder, paths.source)
    return [n for n in names if n == "__pycache__" or (top and (n in ("build", ".git") or n.startswith("build-")))]


def ids_of(user, gid=None):
    """The real and effective user and group ids of a run as `user` in the group `gid` (its
    primary one by default), and the groups the user database gives them."""
    uid, gid = str(user.pw_uid), str(user.pw_gid if gid is None else gid)
    return (uid, uid, gid, gid, {str(g) for g in os.getgrouplist(user.pw_name, user.pw_gid)})


def no_ones_uid():
    uid = 4242
    while True:
        try:
            pwd.getpwuid(uid)
            uid += 1
        except KeyError:
            return uid


class SecondUser:
    """A local user made for the tests, with a group of its own as a supplementary one, and
    removed with that group when they end."""

    def __init__(self):
        self.name = f"kitsetup{os.getpid()}"
        self.group = f"kitsetupg{os.getpid()}"
        subprocess.run(["groupadd", self.group], check=True, capture_output=True)
        try:
            subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", "-G", self.group,
                            self.name], check=True, capture_output=True)
        except BaseException:
            subprocess.run(["groupdel", self.group], capture_output=True)
            raise
        self.entry = pwd.getpwnam(self.name)
        self.supplementary_gid = grp.getgrnam(self.group).gr_gid

    def remove(self):
        subprocess.run(["userdel", self.name], capture_output=True)
        subprocess.run(["groupdel", self.group], capture_output=True)
        # useradd gave the user a group of its own name where the system makes one per user.
        subprocess.run(["groupdel", self.name], capture_output=True)


@unittest.skipUnless(IS_ROOT, "runs scripts/setup as root on behalf of another user")
class SetupUnderSudoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.second = SecondUser()
        cls.addClassCleanup(cls.second.remove)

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
        # Put first on PATH, where setup, going on, would install packages first.
        self.not_installed = self.folder_of_programs("not-installed", {"dpkg-query": DPKG_QUERY_STUB})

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
        """Each cmake run: its ids as ids_of gives them, where it ran and its environment."""
        runs = []
        with open(self.cmake_log) as log:
            for line in log:
                ids, groups, *rest = line.rstrip("\n").split("\t")
                runs.append(Run((*ids.split(), set(groups.split())), *rest))
        return runs

    def assertBuiltBy(self, user, gid=None):
        """Both cmake runs were `user`'s, in group `gid`, with the user's own environment, in the
        checkout named by its path without links."""
        checkout = os.path.realpath(self.clone)
        expected = Run(ids_of(user, gid), checkout, checkout, user.pw_dir, user.pw_name, user.pw_name)
        self.assertEqual(self.cmake_runs(), [expected] * 2)

    def assertRefused(self, setup, *named):
        """A refusal of one line naming `named`, before any package was installed or cmake run."""
        self.assertEqual(setup.returncode, 1, setup.stdout + setup.stderr)
        self.assertEqual(setup.stdout, "")
        self.assertRegex(setup.stderr, ONE_LINE)
        for name in named:
            self.assertIn(name, setup.stderr)
        self.assertEqual((self.cmake_runs(), os.path.getsize(self.apt_log)), ([], 0))

    def move_clone(self, folder):
        """Moves the clone into `folder`, a new folder in the test's own."""
        folder = os.path.join(self.folder, folder)
        os.mkdir(folder)
        moved = os.path.join(folder, "kit")
        os.rename(self.clone, moved)
        self.clone = moved
        return folder

    def as_user(self, *command, first=()):
        environment = {"PATH": os.pathsep.join([*first, os.environ["PATH"]]), "HOME": self.clone}
        return subprocess.run(command, cwd=self.clone, env=environment, user=self.user.pw_uid,
                              group=self.user.pw_gid, extra_groups=[], capture_output=True, text=True,
                              timeout=TIMEOUT)

    def setup_under_sudo(self, cmake_folder, first=(), **sudo):
        """Runs setup as sudo would for the user, with `sudo` overriding the SUDO_ variables and
        `first` the folders put first on PATH."""
        return self.setup(cmake_folder, first, **self.sudo_names(**sudo))

    def sudo_names(self, **sudo):
        """The SUDO_ variables of a run by the user, with `sudo` overriding them."""
        names = dict(SUDO_USER=self.user.pw_name, SUDO_UID=str(self.user.pw_uid), SUDO_GID=str(self.user.pw_gid))
        names.update(sudo)
        return names

    def environment(self, cmake_folder, first, cwd, sudo):
        """Root's environment as sudo sets it, with the SUDO_ variables `sudo` and no others, and
        `first` then the stubs and `cmake_folder` first on PATH."""
        search = os.pathsep.join([*first, self.stubs, cmake_folder, os.environ["PATH"]])
        environment = {n: v for n, v in os.environ.items() if not n.startswith("SUDO_")}
        root = pwd.getpwuid(0)
        environment.update(sudo, PATH=search, HOME=root.pw_dir, USER=root.pw_name, LOGNAME=root.pw_name, PWD=cwd)
        return environment

    def setup(self, cmake_folder, first=(), program=None, cwd=None, **sudo):
        """Runs setup as root with the SUDO_ variables `sudo`; `program` is the path it is run by,
        `cwd` where."""
        cwd = cwd or self.clone
        program = program or os.path.join(self.clone, "scripts", "setup")
        environment = self.environment(cmake_folder, first, cwd, sudo)
        setup = subprocess.run([program, "--target", TARGET], cwd=cwd, env=environment, capture_output=True, text=True,
                               timeout=TIMEOUT)
        # With stubs put first the test itself says what is missing.
        if "setup test: a package is missing" in setup.stderr and not first:
            self.skipTest("scripts/setup has packages to install first")
        return setup

    def assertSetUp(self, setup):
        self.assertEqual(setup.returncode, 0, setup.stdout[-2000:] + setup.stderr[-2000:])

    def assertTheUsersToBuildAndTest(self):
        self.assertBuiltBy(self.user)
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
        setup = self.setup_under_sudo(self.real_cmake)
        self.assertSetUp(setup)
        self.assertRegex(setup.stdout, r"\nsetup: [^\n]*built build/ as nobody; now run scripts/test as nobody\n\Z")
        self.assertTheUsersToBuildAndTest()

    def test_a_build_that_root_made_before_becomes_the_users(self):
        configured = subprocess.run(["cmake", "-S", ".", "-B", "build"], cwd=self.clone, capture_output=True,
                                    text=True, timeout=TIMEOUT)
        self.assertEqual(configured.returncode, 0, configured.stderr)
        self.assertSetUp(self.setup_under_sudo(self.real_cmake))
        self.assertTheUsersToBuildAndTest()

    def test_the_build_runs_in_any_group_of_the_callers(self):
        # After newgrp or sg, sudo passes on a supplementary group as SUDO_GID.
        caller = self.second.entry
        self.give(caller)
        for label, gid in [("the primary group", caller.pw_gid), ("a supplementary group", self.second.supplementary_gid)]:
            with self.subTest(label):
                open(self.cmake_log, "w").close()
                shutil.rmtree(os.path.join(self.clone, "build"), ignore_errors=True)
                self.assertSetUp(self.setup_under_sudo(self.stand_in_cmake, SUDO_USER=caller.pw_name,
                                                       SUDO_UID=str(caller.pw_uid), SUDO_GID=str(gid)))
                self.assertBuiltBy(caller, gid)

    def test_the_build_takes_the_checkout_by_its_own_path(self):
        # Run by a link to the checkout, from there, with the shell's PWD through the link.
        link = os.path.join(self.folder, "link-to-kit")
        os.symlink(self.clone, link)
        setup = self.setup_under_sudo(self.stand_in_cmake, program=os.path.join(link, "scripts", "setup"), cwd=link)
        self.assertSetUp(setup)
        self.assertBuiltBy(self.user)

    def test_the_callers_build_pushes_no_input_into_roots_terminal(self):
        # Root's shell runs setup on a terminal and reads its next command from there: whatever the
        # build pushed would run as root.
        marker = os.path.join(self.folder, "pushed-command-ran")
        tries = self.log("tries.log")
        pusher = os.path.join(self.folder, "pusher.py")
        with open(pusher, "w") as out:
            out.write(PUSHER)
        os.chmod(pusher, 0o644)
        pushing_cmake = self.cmake_recorder("pushing-cmake",
                                            f"{MAKE_BUILD}; {sys.executable} {pusher} 'touch {marker}' {tries}")
        leader, terminal = os.openpty()
        shell = 'scripts/setup --target "$1"; echo "setup ended"; exec sh'
        try:
            environment = self.environment(pushing_cmake, (), self.clone, self.sudo_names())
            root_shell = subprocess.Popen(["setsid", "--ctty", "--wait", "sh", "-c", shell, "sh", TARGET],
                                          cwd=self.clone, env=environment, stdin=terminal, stdout=terminal,
                                          stderr=terminal)
        finally:
            os.close(terminal)
        shown = b""
        try:
            while b"setup ended" not in shown:
                ready, _, _ = select.select([leader], [], [], TIMEOUT)
                self.assertTrue(ready, shown.decode(errors="replace"))
                shown += os.read(leader, 4096)
            # What the build pushed comes before this, and the shell runs it first.
            os.write(leader, b"exit\n")
            root_shell.wait(timeout=TIMEOUT)
        finally:
            root_shell.kill()
            root_shell.wait()
            os.close(leader)
        self.assertEqual(len(self.cmake_runs()), 2, shown.decode(errors="replace"))
        with open(tries) as log:
            self.assertNotIn("pushed", log.read())
        self.assertFalse(os.path.exists(marker))

    def test_a_line_the_build_adds_to_setup_never_runs(self):
        marker = os.path.join(self.folder, "added-line-ran")
        appending_cmake = self.cmake_recorder("appending-cmake",
                                              f"{MAKE_BUILD}; {APPEND_TO_SETUP.format(marker=marker)}")
        self.assertSetUp(self.setup_under_sudo(appending_cmake))
        self.assertBuiltBy(self.user)
        with open(os.path.join(self.clone, "scripts", "setup")) as setup:
            self.assertTrue(setup.read().endswith(f"\ntouch {marker}\n"))
        self.assertFalse(os.path.exists(marker))

    def test_a_build_holding_an_entry_of_roots_is_made_anew_under_sudo_and_refused_without(self):
        build = os.path.join(self.clone, "build")
        rows = [
            # (the entry of root's, a file or a folder with a file in it)
            ("the manifest that an installation by root leaves", "install_manifest.txt", "file"),
            ("a file deep in folders of the user's", "tests/io/CMakeFiles/io_tests.dir/depend.make", "file"),
            ("a folder deep in folders of the user's", "sdk/core/CMakeFiles", "folder"),
        ]
        for label, name, kind in rows:
            with self.subTest(label):
                open(self.cmake_log, "w").close()
                shutil.rmtree(build, ignore_errors=True)
                entry = os.path.join(build, name)
                os.makedirs(os.path.dirname(entry))
                for folder, _, _ in os.walk(build):
                    os.chown(folder, self.user.pw_uid, self.user.pw_gid)
                if kind == "folder":
                    os.mkdir(entry)
                    open(os.path.join(entry, "made-by-root"), "w").close()
                else:
                    open(entry, "w").close()
                shown = os.path.relpath(entry, self.clone) + ", which is root's"

                setup = self.as_user("scripts/setup", "--target", TARGET, first=[self.stubs, self.stand_in_cmake])
                self.assertRefused(setup, shown, "run sudo scripts/setup")
                tests = self.as_user("scripts/test", "normal")
                self.assertEqual(tests.returncode, 1, tests.stdout + tests.stderr)
                self.assertIn(f"\ntest: build/ holds {shown}: run sudo scripts/setup,", tests.stdout)
                self.assertTrue(os.path.exists(entry))

                self.assertSetUp(self.setup_under_sudo(self.stand_in_cmake))
                self.assertBuiltBy(self.user)
                self.assertEqual({os.lstat(p).st_uid for p in self.entries()}, {self.user.pw_uid})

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
                self.assertBuiltBy(self.user)

    def test_a_mount_in_a_build_to_make_anew_is_refused_and_nothing_deleted(self):
        build = os.path.join(self.clone, "build")
        mounted = os.path.join(self.folder, "mounted")
        os.mkdir(mounted)
        kept = os.path.join(mounted, "kept")
        open(kept, "w").close()
        # (the mount point, in a build/ of root's)
        for label, point in [("a mount in build/", os.path.join(build, "CMakeFiles")), ("build/ a mount", build)]:
            with self.subTest(label):
                os.makedirs(point, exist_ok=True)
                mount = subprocess.run(["mount", "--bind", mounted, point], capture_output=True, text=True)
                if mount.returncode != 0:
                    self.skipTest(f"no bind mount here: {mount.stderr.strip()}")
                try:
                    self.assertRefused(self.setup_under_sudo(self.stand_in_cmake), point)
                    self.assertTrue(os.path.exists(kept))
                finally:
                    subprocess.run(["umount", point], check=True)
                shutil.rmtree(build)

    def test_a_clone_that_root_owns_is_refused_under_sudo_before_anything_runs(self):
        self.give(pwd.getpwuid(0))
        self.assertRefused(self.setup_under_sudo(self.stand_in_cmake, first=[self.not_installed]),
                           "root's", "clone it as yourself", "from a root login without sudo")
        self.assertFalse(os.path.lexists(os.path.join(self.clone, "build")))

    def test_a_second_user_exchanging_the_checkout_with_a_link_gets_nothing_built_as_root(self):
        # The second user owns the folder above the caller's checkout and exchanges the checkout,
        # again and again, with a link to a folder of root's that anyone may write, holding that
        # user's CMakeLists.txt: setup, run by the checkout's path, builds the caller's checkout as
        # the caller or refuses root's folder, and never builds as root.
        second = self.second.entry
        shared = self.move_clone("shared")
        os.chown(shared, second.pw_uid, second.pw_gid)
        planted = os.path.join(self.folder, "planted")
        os.mkdir(planted)
        os.chmod(planted, 0o1777)
        os.mkdir(os.path.join(planted, "scripts"))
        with open(os.path.join(planted, "CMakeLists.txt"), "w") as planted_code:
            planted_code.write('message(FATAL_ERROR "the second user\'s code ran")\n')
        for name in ("scripts", "CMakeLists.txt"):
            os.chown(os.path.join(planted, name), second.pw_uid, second.pw_gid)
        link = os.path.join(shared, "link")
        os.symlink(planted, link)
        os.lchown(link, second.pw_uid, second.pw_gid)
        stop = os.path.join(self.folder, "stop")
        exchanger = subprocess.Popen(
            ["setpriv", f"--reuid={second.pw_uid}", f"--regid={second.pw_gid}", "--clear-groups", sys.executable,
             "-c", EXCHANGER, self.clone, link, str(RACE_SECONDS), stop], stdout=subprocess.PIPE, text=True)
        outcomes = collections.Counter()
        try:
            end = time.monotonic() + RACE_SECONDS
            for _ in range(RACE_TRIES):
                if outcomes["started"] == RACE_RUNS or time.monotonic() > end:
                    break
                try:
                    setup = self.setup_under_sudo(self.stand_in_cmake, cwd=self.folder,
                                                  program=os.path.join(self.clone, "scripts", "setup"))
                except FileNotFoundError:
                    # The name led to the link as the kernel started it, and the link to no setup.
                    outcomes["not started"] += 1
                    continue
                if setup.returncode == 127 and not setup.stderr.startswith("setup: "):
                    outcomes["not started"] += 1
                    continue
                outcomes["started"] += 1
                if setup.returncode == 0:
                    outcomes["built"] += 1
                else:
                    self.assertEqual(setup.returncode, 1, setup.stdout + setup.stderr)
                    self.assertRegex(setup.stderr, ONE_LINE)
                # A refusal ran no cmake.
                self.assertEqual(len(self.cmake_runs()), outcomes["built"] * 2)
        finally:
            open(stop, "w").close()
            flips, _ = exchanger.communicate(timeout=60)
        self.assertEqual(exchanger.returncode, 0)
        self.assertGreater(int(flips), 0)
        self.assertGreater(outcomes["started"], 0, outcomes)
        self.assertEqual({run.ids[:4] for run in self.cmake_runs()} - {ids_of(self.user)[:4]}, set())
        self.assertEqual(sorted(os.listdir(planted)), ["CMakeLists.txt", "scripts"])

    def test_from_a_root_shell_the_build_of_roots_clone_is_roots(self):
        self.give(pwd.getpwuid(0))
        self.assertSetUp(self.setup(self.stand_in_cmake))
        self.assertEqual([run.ids[:4] for run in self.cmake_runs()], [("0",) * 4] * 2)

    def test_a_root_shell_in_a_users_checkout_is_refused_and_leaves_nothing_of_roots(self):
        before = sorted(self.entries())
        self.assertRefused(self.setup(self.stand_in_cmake, first=[self.not_installed]),
                           "nobody's", "sudo scripts/setup from nobody's login")
        self.assertEqual(sorted(self.entries()), before)
        self.assertEqual({os.lstat(p).st_uid for p in self.entries()}, {self.user.pw_uid})

    def test_a_caller_that_is_not_a_user_here_is_refused_before_anything_changes(self):
        nobody = str(self.user.pw_uid)
        rows = [
            ("a SUDO_UID of no user", {"SUDO_UID": str(no_ones_uid())}),
            ("a SUDO_UID that is an option", {"SUDO_UID": "-1"}),
            ("a SUDO_UID with a leading zero", {"SUDO_UID": "0" + nobody}),
            ("an empty SUDO_UID", {"SUDO_UID": ""}),
            ("a SUDO_UID with a line end", {"SUDO_UID": nobody + "\nsetup: " + nobody}),
            ("a SUDO_GID that is not the user's", {"SUDO_GID": "0"}),
            ("a SUDO_GID of another user's group", {"SUDO_GID": str(self.second.supplementary_gid)}),
            ("a SUDO_USER that another id has", {"SUDO_USER": "root"}),
            ("no SUDO_USER", {"SUDO_USER": ""}),
        ]
        for label, sudo in rows:
            with self.subTest(label, **sudo):
                self.assertRefused(self.setup_under_sudo(self.stand_in_cmake, first=[self.not_installed], **sudo))
                self.assertFalse(os.path.lexists(os.path.join(self.clone, "build")))

    def test_a_clone_of_a_third_user_is_refused(self):
        self.give(pwd.getpwnam("daemon"))
        self.assertRefused(self.setup_under_sudo(self.stand_in_cmake, first=[self.not_installed]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    vars(paths).update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
