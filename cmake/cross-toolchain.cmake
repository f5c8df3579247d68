# What both cross toolchains share: Debian's cross compiler for LCDHAT_CROSS_TRIPLET, the target's
# multiarch libraries (dpkg --add-architecture; tools/check-deps --cross installs them), and test
# programs run under qemu (LCDHAT_CROSS_QEMU) with the host's root as the target's, where the
# multiarch loader and libraries are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LCDHAT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LCDHAT_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LCDHAT_CROSS_TRIPLET})
set(CMAKE_CROSSCOMPILING_EMULATOR ${LCDHAT_CROSS_QEMU} -L /)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LCDHAT_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The libraries go to Debian's multiarch folder (lib/TRIPLET), as the target's own packages have
# them: GNUInstallDirs chooses that folder for native builds only.
set(CMAKE_INSTALL_LIBDIR lib/${LCDHAT_CROSS_TRIPLET} CACHE PATH
    "Object code libraries (lib/TRIPLET, Debian's multiarch folder)")
