# Cross build for arm64 (a Raspberry Pi or another 64-bit ARM board running Debian 12 or
# Raspberry Pi OS bookworm) on an amd64 Debian, with Debian's multiarch: the compiler from
# crossbuild-essential-arm64, the libraries from the :arm64 -dev packages, Qt's code
# generators (moc, rcc) from the host's Qt. scripts/package --arch arm64 uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Multiarch: the arm64 libraries and their CMake and pkg-config files lie beside the
# host's, under lib/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)
# What the build runs of its own programs (the icons drawn by the window's code, the
# tests' discovery) runs under qemu's user-mode emulation.
find_program(DAVERUR_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DAVERUR_QEMU_AARCH64})
set(DAVERUR_DEB_ARCHITECTURE arm64 CACHE STRING "The Debian architecture of the packages")
