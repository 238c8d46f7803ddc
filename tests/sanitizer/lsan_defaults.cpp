// The leak checker's suppressions, built into every program of the sanitizer build: a program the
// tests start as a player would (the launcher's PLAY starts the game afresh) may run without the
// suppression file the test run names in LSAN_OPTIONS.
extern "C" const char* __lsan_default_suppressions() {
    // SDL keeps its error text in a per-thread buffer it frees only for threads it started itself;
    // SDL opens libdbus for the screen saver and input methods, and libdbus keeps a connection's
    // buffers until the process ends (once SDL has closed the library, those frames have no module).
    return "leak:libSDL2\n"
           "leak:libdbus-1.so\n"
           "leak:<unknown module>\n";
}

// Libraries stay mapped to the end: a leak inside a library that was closed (a GL driver, an audio
// plugin) is then reported with its module's name, which the suppressions can match.
extern "C" int dlclose(void*) { return 0; }
