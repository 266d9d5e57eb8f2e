// Sanitizer builds only: what the leak checker reports of the system
// libraries is theirs, not the program's.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    // fontconfig keeps its configuration for the life of the process.
    return "leak:libfontconfig.so\n";
}
#endif

// ThreadSanitizer builds only: races and lock misuse inside the system
// libraries, each with its reason in the list.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions()
{
    return
#include "app/TsanSuppressions.inc"
        ;
}
#endif
