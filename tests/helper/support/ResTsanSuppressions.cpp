// Debian's cpp-httplib is a compiled library built without ThreadSanitizer, so the race detector cannot
// see how its worker threads hand buffers to each other and reports races inside it whenever the test
// servers answer several held requests at once. Only stacks that pass through that library are
// silenced; the service never calls it.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libcpp-httplib.so\n";
}
#endif
