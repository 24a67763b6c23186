# Building for i386 Linux with the host's gcc in its 32-bit mode (g++-multilib)
# against Debian's i386 libraries (libgtest-dev:i386, zlib1g-dev:i386,
# libdeflate-dev:i386). The programs run under QEMU's user mode, which every
# machine has once scripts/setup.sh has run; a 64-bit kernel need not run them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
find_program(TOLVEX_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVEX_QEMU_I386})
