# 32-bit Linux (i386) on a 64-bit host: gcc -m32 (gcc-multilib, g++-multilib).
# GoogleTest is built from the distribution's sources with the same flags.
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
