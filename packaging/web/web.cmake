# The page (scripts/build-web): the game linked to WebAssembly with Asyncify,
# so its loops wait as they do on the desktop, its pictures and font packed in
# leapwick.data, and the folder site/ that any web server can host as it is.
set(LEAPWICK_WEB_SRC ${CMAKE_SOURCE_DIR}/src/media/web)
set(LEAPWICK_WEB_PACKAGING ${CMAKE_SOURCE_DIR}/packaging/web)
set(LEAPWICK_WEB_LICENCES "" CACHE PATH "The licences of the libraries built for the page")
set(LEAPWICK_FONT_FILE /usr/share/fonts/truetype/freefont/FreeSansBold.ttf CACHE FILEPATH
    "FreeSans Bold (Debian's fonts-freefont-ttf), shipped in the page as freesansbold.ttf")
set(LEAPWICK_SITE ${CMAKE_BINARY_DIR}/site CACHE PATH "Where the page is put together")

set_target_properties(leapwick PROPERTIES SUFFIX ".js")
target_link_options(leapwick PRIVATE
  # The game's loops wait in place (events, frames, the chooser): Asyncify
  # turns those waits into returns to the browser. SDL's present is reached
  # through function pointers, so indirect calls are not left out.
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536
  # The libraries that decode pictures and draw text never wait: left out of
  # Asyncify's instrumentation, they run faster and the first frame comes
  # about 0.3 s sooner (and the .wasm is 50 KB smaller gzipped).
  "-sASYNCIFY_REMOVE=['png_*','inflate*','adler32*','crc32*','FT_*','ft_*','tt_*','TT_*','cff_*','af_*','gray_*','ps_*','t1_*','sfnt_*']"
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sEXIT_RUNTIME=0
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/imgs@/imgs"
  "SHELL:--preload-file ${LEAPWICK_FONT_FILE}@/freesansbold.ttf")

# The page's scripts, by concern (src/media/web/, each says what it does).
# The game's half goes into leapwick.js, before the game, in this order;
# page.js, last, wires the others together.
set(LEAPWICK_GAME_SCRIPTS pacing.js input.js files.js paste.js drops.js page.js)
# The page's own, in index.html before leapwick.js, in this order: the
# canvas fitted first, then the Module the game loads into, then the worker.
set(LEAPWICK_PAGE_SCRIPTS fit.js loading.js offline.js)
foreach(script IN LISTS LEAPWICK_GAME_SCRIPTS)
  target_link_options(leapwick PRIVATE "SHELL:--pre-js ${LEAPWICK_WEB_SRC}/${script}")
  set_property(TARGET leapwick APPEND PROPERTY LINK_DEPENDS ${LEAPWICK_WEB_SRC}/${script})
endforeach()

# index.html: the page around the canvas (markup and style), its scripts put
# in, loading leapwick.js.
file(READ ${LEAPWICK_WEB_PACKAGING}/index.html LEAPWICK_PAGE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LEAPWICK_WEB_PACKAGING}/index.html)
set(LEAPWICK_PAGE_SCRIPT_TAGS "")
foreach(script IN LISTS LEAPWICK_PAGE_SCRIPTS)
  file(READ ${LEAPWICK_WEB_SRC}/${script} text)
  string(APPEND LEAPWICK_PAGE_SCRIPT_TAGS "<script>\n${text}</script>\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LEAPWICK_WEB_SRC}/${script})
endforeach()
string(APPEND LEAPWICK_PAGE_SCRIPT_TAGS "<script async src=\"leapwick.js\"></script>")
string(REPLACE "{{{ SCRIPTS }}}" "${LEAPWICK_PAGE_SCRIPT_TAGS}" LEAPWICK_PAGE "${LEAPWICK_PAGE}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/index.html CONTENT "${LEAPWICK_PAGE}")

add_custom_target(leapwick_site ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LEAPWICK_SITE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LEAPWICK_SITE}/licences
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/index.html
          $<TARGET_FILE_DIR:leapwick>/leapwick.js $<TARGET_FILE_DIR:leapwick>/leapwick.wasm
          $<TARGET_FILE_DIR:leapwick>/leapwick.data ${LEAPWICK_SITE}/
  # The page's icon is the game's logo, as the window's is.
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/imgs/logo.png ${LEAPWICK_SITE}/logo.png
  COMMAND ${CMAKE_COMMAND} -E copy /usr/share/doc/fonts-freefont-ttf/copyright ${LEAPWICK_SITE}/licences/FreeFont.txt
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LEAPWICK_WEB_LICENCES} ${LEAPWICK_SITE}/licences
  # Installed as an app: the manifest and the logo's flame as its icons,
  # rendered from the logo as the desktop's are. Then, last, the service
  # worker that keeps every one of the files above for play without a network.
  COMMAND ${CMAKE_COMMAND} -E copy ${LEAPWICK_WEB_PACKAGING}/manifest.json ${LEAPWICK_SITE}/manifest.json
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/render-icons ${LEAPWICK_SITE}/icons 192 512
  COMMAND ${CMAKE_COMMAND} -DSITE=${LEAPWICK_SITE} -DTEMPLATE=${LEAPWICK_WEB_PACKAGING}/sw.js
          -P ${LEAPWICK_WEB_PACKAGING}/offline.cmake
  DEPENDS leapwick ${LEAPWICK_WEB_PACKAGING}/manifest.json ${LEAPWICK_WEB_PACKAGING}/sw.js
          ${LEAPWICK_WEB_PACKAGING}/offline.cmake ${CMAKE_SOURCE_DIR}/art/logo.svg
  COMMENT "The page in ${LEAPWICK_SITE}")
