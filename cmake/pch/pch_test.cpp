// Compiles the shared precompiled header once; every target reuses it.
