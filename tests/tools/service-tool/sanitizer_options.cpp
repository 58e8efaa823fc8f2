// Sanitizer settings built into the test variant for its set-user-ID copies, which cannot read
// them from the environment: /proc/self/environ is closed to a set-user-ID process. Where the
// environment can be read, its settings still win.
// LeakSanitizer stops the process with ptrace at exit, which the kernel refuses for such a copy.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
