// An application library that lacks the entry.
extern "C" __attribute__((visibility("default"))) int VlSomethingElse() { return 1; }
