// The one file of gtest_header, the target that owns the precompiled GoogleTest header which
// every test program reuses; it holds no code.
