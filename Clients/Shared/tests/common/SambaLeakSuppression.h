#pragma once

// Include once per test program (in its main.cpp) whose code creates libsmbclient contexts.
//
// Samba's own debug set-up leaks the previous log-file name each time smbc_new_context runs
// (debug_set_logfile, a talloc_strdup that is never freed). The leak is inside the library, and
// talloc is built without frame pointers, so the sanitizer's stack ends in libtalloc: only Samba's
// libraries allocate there.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libtalloc.so\n";
}
