# The real lgpio, built from its source archive into this build folder (never into the system):
# the configuration a Raspberry Pi has, on any machine. Set LCDHAT_LGPIO_SRC to the archive
# (lgpio-VERSION.tar.gz) or to an unpacked source folder; the library is built once with its own
# Makefile and the compiler of this build (so a cross build gets a library of its target), and
# LGPIO_INCLUDE_DIR and LGPIO_LIBRARY then name it.
set(LCDHAT_LGPIO_SRC "" CACHE PATH "lgpio source archive or folder to build into the build tree")

function(lcdhat_build_lgpio src)
  set(root ${PROJECT_BINARY_DIR}/lgpio)
  set(lib ${root}/lib/liblgpio.so)
  if(NOT EXISTS ${lib})
    get_filename_component(src ${src} ABSOLUTE)
    if(IS_DIRECTORY ${src})
      set(source ${src})
    elseif(EXISTS ${src})
      file(REMOVE_RECURSE ${root}/src)
      file(ARCHIVE_EXTRACT INPUT ${src} DESTINATION ${root}/src)
      file(GLOB source LIST_DIRECTORIES true ${root}/src/*)
    else()
      message(FATAL_ERROR "lcdhat: LCDHAT_LGPIO_SRC: no such archive or folder: ${src}")
    endif()
    if(NOT EXISTS ${source}/lgpio.h OR NOT EXISTS ${source}/Makefile)
      message(FATAL_ERROR "lcdhat: ${src} holds no lgpio source (lgpio.h, Makefile)")
    endif()
    # Its own folder for the objects, so that an unpacked source stays untouched.
    file(REMOVE_RECURSE ${root}/work)
    file(COPY ${source}/ DESTINATION ${root}/work)
    find_program(LCDHAT_MAKE NAMES gmake make REQUIRED)
    set(strip ${CMAKE_STRIP})
    if(NOT strip)
      set(strip strip)
    endif()
    message(STATUS "lcdhat: building lgpio from ${src}")
    execute_process(
      COMMAND ${LCDHAT_MAKE} -C ${root}/work liblgpio.so CC=${CMAKE_C_COMPILER} STRIP=${strip}
              SIZE=true
      OUTPUT_FILE ${root}/build.log ERROR_FILE ${root}/build.log
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "lcdhat: building lgpio failed; see ${root}/build.log")
    endif()
    file(MAKE_DIRECTORY ${root}/include ${root}/lib)
    file(COPY ${root}/work/lgpio.h DESTINATION ${root}/include)
    file(COPY ${root}/work/liblgpio.so.1 DESTINATION ${root}/lib)
    file(CREATE_LINK liblgpio.so.1 ${lib} SYMBOLIC)
  endif()
  set(LGPIO_INCLUDE_DIR ${root}/include CACHE PATH "lgpio header folder" FORCE)
  set(LGPIO_LIBRARY ${lib} CACHE FILEPATH "lgpio library" FORCE)
endfunction()

if(LCDHAT_LGPIO_SRC)
  lcdhat_build_lgpio(${LCDHAT_LGPIO_SRC})
endif()
