# liblcdhat.so's version script, made from the one list of its documented interface
# (tests/install/exported_interface.txt): the listed names stay global, everything else is local.
# The library's own objects are compiled with hidden visibility and export only what carries
# LCDHAT_API; this script also keeps local what that cannot reach: the simulated board inside the
# library (compiled with default visibility, as its static and preloaded copies need), and the
# standard library's template instantiations, which libstdc++'s headers mark visible.
set(lcdhat_interface_list ${PROJECT_SOURCE_DIR}/tests/install/exported_interface.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lcdhat_interface_list})
file(STRINGS ${lcdhat_interface_list} lcdhat_interface_lines REGEX "^[A-Za-z_]")
set(lcdhat_map_c "")
set(lcdhat_map_cxx "")
foreach(line IN LISTS lcdhat_interface_lines)
  string(REGEX MATCHALL "[^ \t]+" fields "${line}")
  list(GET fields 0 name)
  list(LENGTH fields count)
  set(kind "")
  if(count GREATER 2)
    list(GET fields 2 kind)
  endif()
  if(kind STREQUAL "board")
    # lgpio's C functions, defined where the simulated board is inside.
    string(APPEND lcdhat_map_c "    ${name};\n")
  else()
    # A C++ name: the function with any parameters, or the record. A sign that the script's
    # syntax does not take (an operator's =, a destructor's ~) stands as a one-character wildcard.
    string(REGEX REPLACE "[=~]" "?" pattern "${name}")
    string(APPEND lcdhat_map_cxx "      ${pattern}*;\n")
  endif()
endforeach()
set(lcdhat_map ${PROJECT_BINARY_DIR}/liblcdhat.map)
file(CONFIGURE OUTPUT ${lcdhat_map} CONTENT
  "/* Made by cmake/export_map.cmake from tests/install/exported_interface.txt. */\n{\n  global:\n${lcdhat_map_c}    extern \"C++\" {\n${lcdhat_map_cxx}    };\n  local:\n    *;\n};\n")
target_link_options(lcdhat PRIVATE -Wl,--version-script=${lcdhat_map})
set_property(TARGET lcdhat APPEND PROPERTY LINK_DEPENDS ${lcdhat_map})
