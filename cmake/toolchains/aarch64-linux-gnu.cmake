# Cross-compiles for 64-bit ARM Linux (Raspberry Pi 4/5 with a 64-bit OS, other arm64 boards) on an
# x86_64 Debian with crossbuild-essential-arm64 and the :arm64 -dev packages (scripts/setup-arm64.sh).
# Programs the build runs itself (JUCE's post-build helpers, test discovery) and the tests run
# under qemu's user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian's multiarch layout keeps the arm64 libraries in /usr/lib/aarch64-linux-gnu of the host's
# own root. Libraries, headers and package configs are looked for there only; build programs
# (cmake, pkg-config) are still the machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the arm64 libraries")

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
