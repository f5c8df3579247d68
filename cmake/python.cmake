# Which Python the build is for: the system's /usr/bin/python3, where python3-dev, pybind11-dev,
# gpiozero and Debian's other Python packages are, whatever other Python comes first on PATH
# (pyenv's, a virtualenv's). Looked up once, here, before anything else asks for Python: the
# Python package, the tests that run Python programs and the ones that compile against its
# headers all get this one. Sets LCDHAT_PYTHON (whether the module can be built) and
# LCDHAT_PYTHON_MINOR, LCDHAT_PYTHON_NEXT_MINOR (the version the package depends on).
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python that the module is built for")
# A cross build takes the target's Python headers through Debian's multiarch: the version is the
# build machine's Python (Debian's python3 of the same release), the headers are the shared
# ones whose pyconfig.h includes the target's (libpython3.N-dev:ARCH), and the module's name
# carries the target's triplet.
if(CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_FOUND)
    set(Python3_INCLUDE_DIR /usr/include/python3.${Python3_VERSION_MINOR} CACHE PATH "")
  endif()
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
set(lcdhat_python_usable ${Python3_FOUND})
if(CMAKE_CROSSCOMPILING AND lcdhat_python_usable)
  set(target_pyconfig
    /usr/include/${CMAKE_LIBRARY_ARCHITECTURE}/python3.${Python3_VERSION_MINOR}/pyconfig.h)
  if(NOT EXISTS ${target_pyconfig})
    message(STATUS "lcdhat: no ${target_pyconfig} (libpython3.${Python3_VERSION_MINOR}-dev for the target): the Python module is not built")
    set(lcdhat_python_usable OFF)
  endif()
  # pybind11 asks the build machine's Python for the name's suffix; the target's is set in
  # python/.
  set(lcdhat_python_suffix .cpython-3${Python3_VERSION_MINOR}-${CMAKE_LIBRARY_ARCHITECTURE}.so)
endif()
if(lcdhat_python_usable)
  find_package(pybind11 CONFIG QUIET)
  if(NOT pybind11_FOUND)
    set(lcdhat_python_usable OFF)
  endif()
endif()
if(NOT lcdhat_python_usable)
  message(STATUS "lcdhat: python3-dev or pybind11-dev not installed: the Python module is not built")
  set(LCDHAT_PYTHON OFF CACHE INTERNAL "Whether the Python module is built")
else()
  message(STATUS "lcdhat: the Python module for ${Python3_EXECUTABLE} (${Python3_VERSION})")
  set(LCDHAT_PYTHON ON CACHE INTERNAL "Whether the Python module is built")
  # The Python version the package depends on: the module is built for this one alone.
  set(LCDHAT_PYTHON_MINOR ${Python3_VERSION_MINOR} CACHE INTERNAL "")
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(LCDHAT_PYTHON_NEXT_MINOR ${next_minor} CACHE INTERNAL "")
endif()
