# The core's drawing side: the canvas, text, fonts and pictures (namespace lcdhat), in the
# library beside the rest. Included from the top CMakeLists.txt once gui/ has found the text
# libraries.
target_sources(lcdhat_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/file.cpp               # files read whole, descriptors closed
  ${CMAKE_CURRENT_LIST_DIR}/text/engine.cpp        # TrueType text: load, lay out, cover, measure
  ${CMAKE_CURRENT_LIST_DIR}/text/faces.cpp         # faces, their bound, fontconfig
  ${CMAKE_CURRENT_LIST_DIR}/text/glyph_cache.cpp   # rendered glyphs, kept within a bound
)
