// A small shared library for the library loading tests.
extern "C" __attribute__((visibility("default"))) int ModuleProbeAnswer() { return 42; }
