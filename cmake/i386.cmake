# The 32-bit (i386) build on a 64-bit Debian: Debian's i686 cross compiler
# and the :i386 development packages of Debian's multiarch (see
# scripts/install-deps.sh). Use with -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# Libraries, CMake packages and pkg-config files of the i386 architecture only.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# File sizes and offsets are 64-bit here too: a file above 4 GiB is read
# whole.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64")
