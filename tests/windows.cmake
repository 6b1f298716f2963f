# The Windows build's tests. In the cross build (WIN32) this is the only test file
# included: it builds the tests that need no X server as .exe files, which ctest
# runs under Wine. In the Linux build it adds the end-to-end test that drives the
# Windows program under Wine on a private Xvfb.
