"""Black-box tests of service-tool: which program it starts, with which words, environment and
user ids, whose exit status it passes on, and how it resets log files, with the caller's rights."""

import argparse
import errno
import grp
import json
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

MEDIA_GENERATOR = "VistaloomMediaGenerator"
SYSTEM_MONITOR = "VistaloomSystemMonitor"
# The statuses the build gives the two stand-ins.
INIT_SCRIPT_STATUS = 42
APACHECTL_STATUS = 43
NOT_STARTED = 255
TIMEOUT = 10
# The variant's product group; the real program's group need not exist here.
VARIANT_GROUP = "nogroup"
IS_ROOT = os.geteuid() == 0

paths = argparse.Namespace()


def run(tool, args=(), name=None, **options):
    """Runs a tool with `name` as its own name (argv[0]), and at most TIMEOUT seconds."""
    argv = [tool if name is None else name, *args]
    return subprocess.run(argv, executable=tool, capture_output=True, timeout=TIMEOUT, **options)


def started(result):
    """What the stand-in reported: its argument vector, environment and ids."""
    return json.loads(result.stdout)


class StartTest(unittest.TestCase):
    """The test variant, whose init script and control program are the stand-ins."""

    def assertStarted(self, result, program, words):
        self.assertEqual(result.stderr, b"")
        status = INIT_SCRIPT_STATUS if program == paths.init_script else APACHECTL_STATUS
        self.assertEqual(result.returncode, status)
        self.assertEqual(started(result)["argv"], [program, *words])

    def assertNotStarted(self, result):
        self.assertEqual(result.returncode, NOT_STARTED)
        self.assertEqual(result.stdout, b"")

    def test_verb_from_own_name(self):
        rows = [
            ("/opt/vistaloom/bin/vistaloom-restart", "restart"),
            ("vistaloom-ReStArT", "restart"),
            ("RESTART", "restart"),
            ("/usr/local/bin/vistaloom-start", "start"),
            ("Start", "start"),
            ("vistaloom-stop", "stop"),
            ("STOP", "stop"),
        ]
        for name, verb in rows:
            with self.subTest(name=name):
                self.assertStarted(run(paths.variant, name=name), paths.init_script, [verb, MEDIA_GENERATOR])

    def test_own_name_without_a_verb_starts_nothing(self):
        for name in ["vistaloom-none", "startup", "restarts", "/srv/stop/tool", "op", ""]:
            with self.subTest(name=name):
                result = run(paths.variant, name=name)
                self.assertNotStarted(result)
                self.assertEqual(result.stderr, b"")

    def test_started_through_a_link_with_a_verb_name(self):
        with tempfile.TemporaryDirectory() as folder:
            link = os.path.join(folder, "vistaloom-Restart")
            os.symlink(paths.variant, link)
            result = subprocess.run([link], capture_output=True, timeout=TIMEOUT)
            self.assertStarted(result, paths.init_script, ["restart", MEDIA_GENERATOR])

    def test_command_words(self):
        init, apachectl = paths.init_script, paths.apachectl
        rows = [
            # (arguments, own name, program, words after the program path)
            (["sysmon", "stop"], "tool", init, ["stop", SYSTEM_MONITOR]),
            (["SysMon"], "vistaloom-stop", init, ["stop", SYSTEM_MONITOR]),
            (["sysmon", "start", "more", "words"], "tool", init, ["start", SYSTEM_MONITOR]),
            (["sysmonitor"], "vistaloom-stop", init, ["sysmonitor", MEDIA_GENERATOR]),
            (["status"], "tool", init, ["status", MEDIA_GENERATOR]),
            (["status", "ignored"], "tool", init, ["status", MEDIA_GENERATOR]),
            (["clearlogs", "x.log"], "tool", init, ["clearlogs", MEDIA_GENERATOR]),
            (["force-reload_2"], "tool", init, ["force-reload_2", MEDIA_GENERATOR]),
            (["apachectl", "graceful"], "tool", apachectl, ["graceful"]),
            (["APACHECTL"], "vistaloom-restart", apachectl, ["restart"]),
            (["apachectl", "graceful", "extra"], "tool", apachectl, ["graceful"]),
        ]
        for args, name, program, words in rows:
            with self.subTest(args=args, name=name):
                self.assertStarted(run(paths.variant, args, name=name), program, words)

    def test_command_word_without_verb_and_none_in_name(self):
        for args in [["sysmon"], ["apachectl"]]:
            with self.subTest(args=args):
                self.assertNotStarted(run(paths.variant, args, name="tool"))

    def test_verbs_that_are_not_one_plain_word_are_refused(self):
        # The started scripts may split a verb into several words, and read one that begins
        # with '-' as an option; an empty verb given is no verb taken from the name.
        option = "Refusing the verb '{}': a verb may not begin with '-'\n"
        word = "Refusing the verb '{}': a verb is one word of letters, digits, '-' and '_'\n"
        rows = [
            (["-x"], option), (["--help"], option), (["-"], option), (["apachectl", "-k"], option),
            (["apachectl", "-f/tmp/other.conf"], option), (["sysmon", "-stop"], option),
            ([" -k"], word), (["start -f /tmp/x.conf"], word), (["a\tb"], word), (["stop\n"], word), ([""], word),
            (["apachectl", ""], word), (["sysmon", "st op"], word), (["a b; $(id) `id` 'q\" | *"], word),
            (["a/b"], word), (["a.b"], word), (["caf\u00e9"], word), ([b"st\xffop"], word),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                result = run(paths.variant, args, name="vistaloom-restart")
                self.assertNotStarted(result)
                verb = args[-1] if isinstance(args[-1], bytes) else args[-1].encode()
                self.assertEqual(result.stderr, message.encode().replace(b"{}", verb))

    def test_started_program_gets_an_empty_environment(self):
        environment = {"PATH": "/tmp/elsewhere", "IFS": " ", "HOME": "/root", "FOO": "bar"}
        for args in [["status"], ["apachectl", "graceful"]]:
            with self.subTest(args=args):
                self.assertEqual(started(run(paths.variant, args, env=environment))["env"], [])

    def test_started_program_runs_with_the_callers_ids_when_not_set_user_id(self):
        ids = started(run(paths.variant, ["status"]))
        self.assertEqual(ids["uid"], [os.getuid()] * 3)
        self.assertEqual(ids["gid"], [os.getgid()] * 3)

    def test_no_program_name(self):
        # Linux 5.18 and later hand the program {""} for an empty vector; either way nothing starts.
        result = subprocess.run([paths.empty_argv_starter, paths.variant], capture_output=True, timeout=TIMEOUT)
        self.assertNotStarted(result)


class ProcessStateTest(unittest.TestCase):
    """The started program gets a known state whatever the caller leaves it: umask 022, only
    descriptors 0 to 2 (on /dev/null where the caller closed them), default signal dispositions
    and an empty mask, no supplementary groups where the caller may drop them (root), and "/"
    as its working directory. Not set-user-ID, the launcher has no privilege to hand on: the
    groups of a caller who may not drop them stay."""

    CLEAN = {"umask": 0o022, "fds": [0, 1, 2], "ignored": [], "blocked": [], "cwd": "/"}

    def state(self, result):
        self.assertIn(result.returncode, (INIT_SCRIPT_STATUS, APACHECTL_STATUS), result.stderr)
        report = started(result)
        return {key: report[key] for key in [*self.CLEAN, "groups"]}

    def test_hostile_caller_states(self):
        def disturbed():
            for number in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGCHLD):
                signal.signal(number, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGTERM, signal.SIGALRM})
            os.dup2(1, 40, inheritable=True)

        read_end, write_end = os.pipe()
        self.addCleanup(os.close, read_end)
        self.addCleanup(os.close, write_end)
        folder = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, folder)
        rows = [
            ("as it comes", {}),
            ("umask 077", {"umask": 0o077}),
            ("umask 0", {"umask": 0}),
            ("in another folder", {"cwd": folder}),
            ("open descriptors", {"pass_fds": (read_end, write_end)}),
            ("ignored and blocked signals, descriptor 40", {"preexec_fn": disturbed}),
        ]
        if IS_ROOT:
            rows.append(("supplementary groups", {"extra_groups": [grp.getgrnam(VARIANT_GROUP).gr_gid, 0]}))
        for label, options in rows:
            groups = [] if IS_ROOT else sorted(os.getgroups())
            for args in [["status"], ["apachectl", "graceful"]]:
                with self.subTest(label, args=args):
                    self.assertEqual(self.state(run(paths.variant, args, **options)), dict(self.CLEAN, groups=groups))

    def test_closed_standard_descriptors_are_opened_on_dev_null(self):
        def close_input_and_errors():
            os.close(0)
            os.close(2)

        report = started(run(paths.variant, ["status"], preexec_fn=close_input_and_errors))
        self.assertEqual(report["fds"], [0, 1, 2])
        self.assertEqual((report["standard"][0], report["standard"][2]), ("/dev/null", "/dev/null"))

        # With all three closed nothing can be read back, but the program is still started.
        def close_all():
            for fd in (0, 1, 2):
                os.close(fd)

        result = subprocess.run([paths.variant, "status"], preexec_fn=close_all, timeout=TIMEOUT)
        self.assertEqual(result.returncode, INIT_SCRIPT_STATUS)


class RealProgramTest(unittest.TestCase):
    """The installed program, whose init script and control program are absent here."""

    def test_missing_program_starts_nothing(self):
        rows = [("/etc/init.d/vistaloom", ["status"]), ("/etc/init.d/vistaloom", []),
                ("/usr/sbin/apachectl", ["apachectl", "graceful"])]
        for program, args in rows:
            with self.subTest(args=args):
                if os.path.exists(program):
                    self.skipTest(f"{program} exists on this machine")
                result = run(paths.tool, args, name="vistaloom-restart")
                reason = os.strerror(errno.ENOENT)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (NOT_STARTED, b"", f"Couldn't start '{program}': {reason}\n".encode()))

    def test_verbs_from_the_name_and_refused_options_start_nothing(self):
        for args, name in [([], "vistaloom-none"), (["-x"], "tool"), (["sysmon", "--help"], "tool")]:
            with self.subTest(args=args, name=name):
                self.assertEqual(run(paths.tool, args, name=name).returncode, NOT_STARTED)

    def test_links_nothing_of_the_library(self):
        # It runs as root for any caller: none of the clients' code is part of it.
        symbols = subprocess.run(["nm", "-C", paths.tool], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(symbols.returncode, 0, symbols.stderr)
        names = [line.split()[-1] for line in symbols.stdout.splitlines() if line.strip()]
        self.assertEqual([n for n in names if n.startswith(("Cu", "Util::", "Thread", "fwalk::"))], [])

    def test_clearlog_resets_without_its_missing_group(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "server.log")
            with open(log, "w") as f:
                f.write("old lines\n")
            os.chmod(log, 0o600)
            before = os.stat(log)
            result = run(paths.tool, ["clearlog", log])
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            after = os.stat(log)
            self.assertEqual((after.st_size, stat.S_IMODE(after.st_mode)), (0, 0o660))
            try:
                grp.getgrnam("vistaloom")
            except KeyError:
                self.assertEqual(after.st_gid, before.st_gid)


class ClearLogTest(unittest.TestCase):
    """Log resets by the test variant, run by the caller as it is (not set-user-ID)."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="service-tool-")
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text="old lines\n", mode=0o644):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def clearlog(self, *args, word="clearlog"):
        return run(paths.variant, [word, *args], umask=0o022)

    def assertCleared(self, result, path, mode):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        info = os.stat(path, follow_symlinks=False)
        self.assertTrue(stat.S_ISREG(info.st_mode))
        self.assertEqual((info.st_size, stat.S_IMODE(info.st_mode)), (0, mode))
        self.assertEqual(info.st_uid, os.getuid())
        if IS_ROOT:
            self.assertEqual(grp.getgrgid(info.st_gid).gr_name, VARIANT_GROUP)

    def assertRefused(self, result, name):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"Couldn't write to log file '{name}'\n".encode())
        self.assertEqual(result.stdout, b"")

    def test_existing_file_is_emptied_and_made_group_writable(self):
        rows = [("0644", 0o644, 0o664), ("0600", 0o600, 0o660), ("0604", 0o604, 0o664), ("0666", 0o666, 0o666)]
        for label, before, after in rows:
            with self.subTest(mode=label):
                log = self.write(f"existing-{label}.log", mode=before)
                self.assertCleared(self.clearlog(log), log, after)

    def test_command_word_in_any_case(self):
        for word in ["CLEARLOG", "ClearLog"]:
            with self.subTest(word=word):
                log = self.write(f"{word}.log")
                self.assertCleared(self.clearlog(log, word=word), log, 0o664)

    def test_missing_file_is_created_with_group_and_mode(self):
        log = self.path("new.log")
        self.assertCleared(self.clearlog(log), log, 0o664)

    def test_name_with_blanks_and_shell_characters(self):
        name = "log file; touch pwned $(touch pwned2) `touch pwned3` 'q\" & | * ?.log"
        log = self.write(name)
        self.assertCleared(self.clearlog(log), log, 0o664)
        self.assertEqual(os.listdir(self.folder), [name])

    def test_further_arguments_are_ignored(self):
        log, other = self.write("a.log"), self.write("b.log")
        self.assertCleared(self.clearlog(log, other), log, 0o664)
        self.assertEqual(os.path.getsize(other), len("old lines\n"))

    def test_without_a_file_name_nothing_is_done(self):
        self.write("a.log")
        result = run(paths.variant, ["clearlog"], cwd=self.folder)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(os.listdir(self.folder), ["a.log"])
        self.assertEqual(os.path.getsize(self.path("a.log")), len("old lines\n"))

    def test_symbolic_link_is_not_followed(self):
        target = self.write("target.log", mode=0o600)
        for link, points_to in [("link.log", target), ("dangling.log", self.path("created-through-link.log"))]:
            with self.subTest(link=link):
                os.symlink(points_to, self.path(link))
                self.assertRefused(self.clearlog(self.path(link)), self.path(link))
                self.assertTrue(os.path.islink(self.path(link)))
        info = os.stat(target)
        self.assertEqual((info.st_size, stat.S_IMODE(info.st_mode)), (len("old lines\n"), 0o600))
        self.assertFalse(os.path.exists(self.path("created-through-link.log")))

    def test_what_is_not_a_regular_file_is_left_alone(self):
        directory = self.path("logs")
        os.mkdir(directory, 0o755)
        idle_pipe, read_pipe = self.path("idle-pipe"), self.path("read-pipe")
        for fifo in [idle_pipe, read_pipe]:
            os.mkfifo(fifo, 0o600)
        # With a reader at its other end a pipe opens for writing like a file does.
        reader = os.open(read_pipe, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        for path, mode in [(directory, 0o755), (idle_pipe, 0o600), (read_pipe, 0o600)]:
            with self.subTest(path=path):
                self.assertRefused(self.clearlog(path), path)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode)

    def test_file_that_cannot_be_opened(self):
        for name in [self.path("no/such/folder.log"), ""]:
            with self.subTest(name=name):
                self.assertRefused(self.clearlog(name), name)

    @unittest.skipIf(IS_ROOT, "root writes any file; the set-user-ID tests cover this as another user")
    def test_file_the_caller_cannot_write(self):
        log = self.write("read-only.log", mode=0o444)
        self.assertRefused(self.clearlog(log), log)
        self.assertEqual(os.path.getsize(log), len("old lines\n"))


@unittest.skipUnless(IS_ROOT, "needs root to make set-ID copies owned by another user and run them as nobody")
class SetUserIdTest(unittest.TestCase):
    """A set-user-ID copy of the test variant owned by daemon, and set-group-ID copies, run by
    nobody; and the variant itself run by nobody, as a login with supplementary groups runs it."""

    @classmethod
    def setUpClass(cls):
        cls.owner = pwd.getpwnam("daemon")
        cls.caller = pwd.getpwnam("nobody")
        for program in [paths.init_script, paths.apachectl]:
            folder = os.path.dirname(program)
            while folder != "/":
                if os.stat(folder).st_mode & stat.S_IXOTH == 0:
                    raise unittest.SkipTest(f"{folder} is closed to other users, so daemon cannot start {program}")
                folder = os.path.dirname(folder)
        cls.folder = tempfile.mkdtemp(prefix="service-tool-setuid-", dir="/tmp")
        os.chmod(cls.folder, 0o755)
        cls.copy = os.path.join(cls.folder, "service-tool")
        shutil.copy(paths.variant, cls.copy)
        os.chown(cls.copy, cls.owner.pw_uid, cls.owner.pw_gid)
        os.chmod(cls.copy, 0o4755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def setUp(self):
        self.work = tempfile.mkdtemp(dir=self.folder)
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work)

    def as_caller(self, args, name=None):
        return run(self.copy, args, name=name, user=self.caller.pw_uid, group=self.caller.pw_gid, extra_groups=[],
                   umask=0o022)

    def owned_folder(self, user):
        folder = tempfile.mkdtemp(dir=self.work)
        os.chmod(folder, 0o755)
        os.chown(folder, user.pw_uid, user.pw_gid)
        return folder

    def test_started_program_runs_wholly_as_the_owner(self):
        for args, name in [(["status"], None), ([], "vistaloom-restart"), (["apachectl", "graceful"], None)]:
            with self.subTest(args=args, name=name):
                result = self.as_caller(args, name)
                self.assertIn(result.returncode, (INIT_SCRIPT_STATUS, APACHECTL_STATUS), result.stderr)
                report = started(result)
                self.assertEqual(report["uid"], [self.owner.pw_uid] * 3)
                self.assertEqual(report["env"], [])

    def test_started_program_gets_the_effective_group_alone(self):
        # A set-group-ID copy: every group id becomes the copy's group, none of the caller's.
        copy = os.path.join(self.work, "service-tool-setgid")
        shutil.copy(self.copy, copy)
        os.chown(copy, self.owner.pw_uid, self.owner.pw_gid)
        os.chmod(copy, 0o6755)
        result = run(copy, ["status"], user=self.caller.pw_uid, group=self.caller.pw_gid, extra_groups=[],
                     umask=0o077)
        self.assertEqual(result.returncode, INIT_SCRIPT_STATUS, result.stderr)
        report = started(result)
        self.assertEqual((report["gid"], report["groups"], report["umask"]), ([self.owner.pw_gid] * 3, [], 0o022))

    def test_callers_groups_stay_where_the_launcher_has_no_privilege(self):
        # With the caller's own ids it has nothing to hand on, and could not drop them.
        groups = sorted({grp.getgrnam("users").gr_gid, grp.getgrnam(VARIANT_GROUP).gr_gid})
        result = run(paths.variant, ["status"], user=self.caller.pw_uid, group=self.caller.pw_gid,
                     extra_groups=groups)
        self.assertEqual((result.returncode, result.stderr), (INIT_SCRIPT_STATUS, b""))
        report = started(result)
        self.assertEqual((report["uid"], report["gid"], report["groups"]),
                         ([self.caller.pw_uid] * 3, [self.caller.pw_gid] * 3, groups))

    def test_caller_groups_that_cannot_be_dropped_start_nothing(self):
        # An owner other than root may not drop them, and the program must not run with them.
        # Set-group-ID alone the user ids stay the caller's: the group ids alone differ.
        setgid_copy = os.path.join(self.work, "service-tool-setgid-only")
        shutil.copy(paths.variant, setgid_copy)
        os.chown(setgid_copy, 0, self.owner.pw_gid)
        os.chmod(setgid_copy, 0o2755)
        for label, copy in [("set-user-ID", self.copy), ("set-group-ID", setgid_copy)]:
            with self.subTest(label):
                result = run(copy, ["status"], user=self.caller.pw_uid, group=self.caller.pw_gid,
                             extra_groups=[grp.getgrnam(VARIANT_GROUP).gr_gid])
                self.assertEqual((result.returncode, result.stdout), (NOT_STARTED, b""))
                reason = os.strerror(errno.EPERM)
                self.assertEqual(result.stderr, f"Couldn't start '{paths.init_script}': {reason}\n".encode())

    def test_refused_verb_starts_nothing(self):
        result = self.as_caller(["apachectl", "-k"])
        self.assertEqual((result.returncode, result.stdout), (NOT_STARTED, b""))

    def test_clearlog_leaves_a_file_the_caller_cannot_write(self):
        log = os.path.join(self.owned_folder(self.owner), "owner.log")
        with open(log, "w") as f:
            f.write("owner's lines\n")
        os.chown(log, self.owner.pw_uid, self.owner.pw_gid)
        os.chmod(log, 0o644)
        result = self.as_caller(["clearlog", log])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"Couldn't write to log file '{log}'\n".encode())
        info = os.stat(log)
        self.assertEqual((info.st_size, info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)),
                         (len("owner's lines\n"), self.owner.pw_uid, self.owner.pw_gid, 0o644))

    def test_clearlog_cannot_create_where_only_the_owner_may(self):
        log = os.path.join(self.owned_folder(self.owner), "new.log")
        self.assertEqual(self.as_caller(["clearlog", log]).returncode, 1)
        self.assertFalse(os.path.exists(log))

    def test_clearlog_creates_and_resets_as_the_caller(self):
        folder = self.owned_folder(self.caller)
        created = os.path.join(folder, "new.log")
        existing = os.path.join(folder, "existing.log")
        with open(existing, "w") as f:
            f.write("old lines\n")
        os.chown(existing, self.caller.pw_uid, self.owner.pw_gid)
        os.chmod(existing, 0o644)
        for log in [created, existing]:
            with self.subTest(log=log):
                result = self.as_caller(["clearlog", log])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                info = os.stat(log)
                self.assertEqual((info.st_size, info.st_uid, stat.S_IMODE(info.st_mode)),
                                 (0, self.caller.pw_uid, 0o664))
                self.assertEqual(grp.getgrgid(info.st_gid).gr_name, VARIANT_GROUP)


def main():
    parser = argparse.ArgumentParser()
    for option in ["--tool", "--variant", "--init-script", "--apachectl", "--empty-argv-starter"]:
        parser.add_argument(option, required=True)
    options, rest = parser.parse_known_args()
    vars(paths).update(vars(options))
    unittest.main(argv=[sys.argv[0], *rest])


if __name__ == "__main__":
    main()
