# Debian packages with CPack (`make package`, or `cpack` in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr): lcdhat, the runtime (the shared library, the demo, its bitmap,
# hatsim and its shared simulated board), and lcdhat-dev (headers, the link name, the CMake and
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
  "Driver, drawing library and demo for a 1.3-inch ST7789 LCD board\n The shared library, the demonstration program lcdhat_demo with its bitmap, and\n hatsim, which runs a program on a simulated board.")
set(lcdhat_runtime_depends "libc6, libstdc++6, libgcc-s1, libpng16-16, libjpeg62-turbo")
if(LCDHAT_REAL_LGPIO)
  string(APPEND lcdhat_runtime_depends ", liblgpio1")
endif()
# The TrueType text: FreeType, fontconfig, HarfBuzz and Raqm.
string(APPEND lcdhat_runtime_depends ", libfreetype6, libfontconfig1, libharfbuzz0b, libraqm0")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${lcdhat_runtime_depends}")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME lcdhat-dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "Development files for lcdhat\n Headers, the CMake package (find_package(lcdhat)) and the pkg-config file lcdhat.pc.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "lcdhat (= ${PROJECT_VERSION}), libpng-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)

# python3-lcdhat: the Python module for the system Python, where it is built (python/), with
# its type stub and examples; in Debian's own path for Python modules under /usr.
if(LCDHAT_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-lcdhat)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "Python module for the 1.3-inch ST7789 LCD board\n import lcdhat: the panel (Pillow pictures and numpy arrays, the frame buffer, text,\n picture files) and the keys as events, over the lcdhat library; runs under hatsim too.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "lcdhat (= ${PROJECT_VERSION}), python3 (>= 3.${LCDHAT_PYTHON_MINOR}), python3 (<< 3.${LCDHAT_PYTHON_NEXT_MINOR}), python3-numpy, libc6, libstdc++6, libgcc-s1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-pil")
endif()

include(CPack)
