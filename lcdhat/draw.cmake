# The core's drawing side: the canvas, text, fonts and pictures (namespace lcdhat), in the
# library beside the rest. Included from the top CMakeLists.txt once gui/ has found the text and
# picture libraries.
target_sources(lcdhat_objects PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bitmap_font.cpp        # the built-in bitmap fonts
  ${CMAKE_CURRENT_LIST_DIR}/file.cpp               # files read whole, descriptors closed
  ${CMAKE_CURRENT_LIST_DIR}/text/engine.cpp        # TrueType text: load, lay out, cover, measure
  ${CMAKE_CURRENT_LIST_DIR}/text/faces.cpp         # faces, their bound, fontconfig
  ${CMAKE_CURRENT_LIST_DIR}/text/glyph_cache.cpp   # rendered glyphs, kept within a bound
  ${CMAKE_CURRENT_LIST_DIR}/picture/picture.cpp    # pictures told apart, read, fitted
  ${CMAKE_CURRENT_LIST_DIR}/picture/png.cpp        # PNG files decoded (libpng)
  ${CMAKE_CURRENT_LIST_DIR}/picture/jpeg.cpp       # JPEG files decoded (libjpeg-turbo)
  ${CMAKE_CURRENT_LIST_DIR}/picture/bmp.cpp        # BMP files decoded
  ${CMAKE_CURRENT_LIST_DIR}/picture/resize.cpp     # fitted pictures scaled as Pillow scales them
  ${CMAKE_CURRENT_LIST_DIR}/picture/exif.cpp       # the orientation an EXIF block states
  ${CMAKE_CURRENT_LIST_DIR}/picture/upright.cpp    # pictures turned as their orientation says
)
