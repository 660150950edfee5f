// What the sanitizers leave out of the Qt libraries. The runtimes look these names up in the
// executable as it starts, before any module is loaded, so this file is linked into the programs
// that may show windows (qib itself and the Qt tests), never into the Qt module.

#if defined(__SANITIZE_ADDRESS__)
// The session bus library Qt loads keeps a buffer to the end of the process; it is not ours.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the thread sanitizer, so the locks and atomics of its own threads (the X
// event reader, the session bus) are invisible to it; only Qt's internals are left out. This
// program touches Qt from the main thread only.
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so\nrace:libQt6Gui.so\nrace:libQt6Widgets.so\nrace:libQt6DBus.so\n"
           "race:libQt6XcbQpa.so\nrace:libQt6PrintSupport.so\nrace:libdbus-1.so\nrace:libxcb.so\n"
           "race:libglib-2.0.so\ndeadlock:libQt6Core.so\nmutex:libQt6Core.so\n";
}
#endif
