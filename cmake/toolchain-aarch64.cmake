# Cross build for aarch64 (a 64-bit Raspberry Pi OS), tested under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LCDHAT_CROSS_TRIPLET aarch64-linux-gnu)
set(LCDHAT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-toolchain.cmake)
