# Debian packages with CPack (`make package`, or `cpack` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr): lcdhat, the runtime (the shared library, the demo, its bitmap,
# hatsim and its shared simulated board, lcdhat-status and lcdhat-x), and lcdhat-dev (headers, the link name, the CMake and
# pkg-config packages). The architecture is the compiler's: a cross build makes the target's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lcdhat)
set(CPACK_PACKAGE_VENDOR lcdhat)
set(CPACK_PACKAGE_CONTACT "lcdhat developers <lcdhat@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The release the packages are built on, and so made for (their Depends name its libraries and
# its Python), in the version as Debian's backports put it: 0.1.0~deb12, 0.1.0~deb13. The same
# suffix on every architecture: a cross build runs on the release it builds for.
set(lcdhat_deb_release "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release lcdhat_os_id REGEX "^ID=")
  file(STRINGS /etc/os-release lcdhat_os_version REGEX "^VERSION_ID=")
  string(REGEX REPLACE "^VERSION_ID=\"?([0-9]+).*" "\\1" lcdhat_os_version "${lcdhat_os_version}")
  if(lcdhat_os_id MATCHES "^ID=\"?debian\"?$" AND lcdhat_os_version MATCHES "^[0-9]+$")
    set(lcdhat_deb_release "~deb${lcdhat_os_version}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION}${lcdhat_deb_release})
set(CPACK_DEBIAN_PACKAGE_SECTION embedded)

# The Debian architecture of the target: from the compiler's multiarch triplet.
set(lcdhat_deb_arch_amd64 x86_64-linux-gnu)
set(lcdhat_deb_arch_arm64 aarch64-linux-gnu)
set(lcdhat_deb_arch_armhf arm-linux-gnueabihf)
set(lcdhat_deb_arch_i386 i386-linux-gnu)
foreach(arch amd64 arm64 armhf i386)
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL "${lcdhat_deb_arch_${arch}}")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${arch})
  endif()
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME lcdhat)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Driver, drawing library and demo for a 1.3-inch ST7789 LCD board\n The shared library, the demonstration program lcdhat_demo with its bitmap,\n hatsim, which runs a program on a simulated board, and lcdhat-setup, which puts the\n panel and the keys on the kernel's drivers (the Pi's own screen and keyboard) and back.")
# The runtime's Depends come from what its programs and libraries link: dpkg-shlibdeps reads
# each ELF file's needed libraries and names the Debian package of each, with the version its
# symbols need (the target's packages in a cross build: DEB_HOST_ARCH below). The libraries the
# package ships itself are found in the package's own library folder. Only lgpio is named by
# hand: built from its source here, it belongs to no package that dpkg knows (CPack runs
# dpkg-shlibdeps with --ignore-missing-info); on Raspberry Pi OS it is liblgpio1.
# tools/check-package-deps checks the result: every library every ELF file needs ships in the
# package or belongs to a package of its Depends.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# lcdhat-x starts its own X server, Xvfb, unless it is given a display.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "xvfb")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
if(LCDHAT_REAL_LGPIO)
  get_filename_component(lcdhat_lgpio_dir ${LGPIO_LIBRARY} DIRECTORY)
  list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${lcdhat_lgpio_dir})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "liblgpio1")
endif()
# cpack runs this file in its own process: there it tells dpkg-shlibdeps the target's
# architecture, so that a cross build's Depends are the target's packages, read with the target's
# objdump.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "# Written by cmake/packaging.cmake: the architecture dpkg-shlibdeps reads the files for.\n"
  "set(ENV{DEB_HOST_ARCH} \"${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}\")\n")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME lcdhat-dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "Development files for lcdhat\n Headers, the CMake package (find_package(lcdhat)) and the pkg-config file lcdhat.pc.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "lcdhat (= ${CPACK_DEBIAN_PACKAGE_VERSION}), libpng-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

# python3-lcdhat: the Python module for the system Python, where it is built (python/), with
# its type stub and examples; in Debian's own path for Python modules under /usr.
if(LCDHAT_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-lcdhat)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python module for the 1.3-inch ST7789 LCD board\n import lcdhat: the panel (Pillow pictures and numpy arrays, the frame buffer, text,\n picture files) and the keys as events, over the lcdhat library; runs under hatsim too.")
  # The libraries the module links are computed as the runtime's are; lcdhat, the interpreter
  # and numpy (which the module imports) are named.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "lcdhat (= ${CPACK_DEBIAN_PACKAGE_VERSION}), python3 (>= 3.${LCDHAT_PYTHON_MINOR}), python3 (<< 3.${LCDHAT_PYTHON_NEXT_MINOR}), python3-numpy")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
  # lcdhat.luma's device runs luma.core's programs on the panel where luma.core is installed.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-luma.core")
endif()

include(CPack)
