# Debian's hardening flags, as `dpkg-buildflags` gives them on Debian 12 with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all: checked buffer functions, a stack
# protector, a read-only relocation table bound at start, and a position
# independent program. The release and package builds turn it on; the
# sanitizer builds leave it off, as the sanitizers replace those checks.
option(ORVANE_HARDENING "Build with Debian's hardening flags" OFF)
if(ORVANE_HARDENING AND NOT WIN32)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  # -U first: a compiler that already sets another level would warn, and
  # warnings are errors.
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat
                      -Werror=format-security)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
