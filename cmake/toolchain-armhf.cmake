# Cross build for armhf (a 32-bit Raspberry Pi OS), tested under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LCDHAT_CROSS_TRIPLET arm-linux-gnueabihf)
set(LCDHAT_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-toolchain.cmake)
