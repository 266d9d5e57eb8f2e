// Sanitizer builds only: what the leak checker reports of the system
// libraries is theirs, not the program's.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    // fontconfig keeps its configuration for the life of the process.
    return "leak:libfontconfig.so\n";
}
#endif
