// The tests run grep, sed and wc as oracles while the threads under test exist. A child that only
// executes a program starts no threads of its own; the thread sanitizer's check of that case goes
// off for Qt's process start-up nonetheless.
extern "C" const char* __tsan_default_options()
{
    return "die_after_fork=0";
}
