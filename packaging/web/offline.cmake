# The page's service worker for one built site: sw.js beside the site's
# files, naming its cache by the build's contents (the SHA-256 of every file's
# name and SHA-256) and listing every file with its own digest.
#
#   cmake -DSITE=<site folder> -DTEMPLATE=<packaging/web/sw.js> -P offline.cmake
#
# Run by the site's build after every other file is in place; the browser
# lane runs it the same way on a site it changes, as a new build would be.
if(NOT IS_DIRECTORY "${SITE}" OR NOT EXISTS "${TEMPLATE}")
  message(FATAL_ERROR "offline.cmake: give -DSITE=<site folder> -DTEMPLATE=<sw.js template>")
endif()
file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE "${SITE}" "${SITE}/*")
list(REMOVE_ITEM names sw.js)
list(SORT names)
set(all "")
set(files "")
foreach(name IN LISTS names)
  # The names go into JavaScript and URLs as they are: the site's own, plain ones only.
  if(NOT name MATCHES "^[A-Za-z0-9._/-]+$")
    message(FATAL_ERROR "offline.cmake: ${name}: a site file's name is letters, digits, '.', '_', '-' and '/' only")
  endif()
  file(SHA256 "${SITE}/${name}" digest)
  string(APPEND all "${name} ${digest}\n")
  string(APPEND files "\n  \"${name}\": \"${digest}\",")
endforeach()
# The worker's own code is part of the build too.
file(SHA256 "${TEMPLATE}" digest)
string(APPEND all "sw.js ${digest}\n")
string(SHA256 build "${all}")
string(SUBSTRING "${build}" 0 16 build)
file(READ "${TEMPLATE}" worker)
string(REPLACE "{{{ BUILD }}}" "${build}" worker "${worker}")
string(REPLACE "{{{ FILES }}}" "{${files}\n}" worker "${worker}")
file(WRITE "${SITE}/sw.js" "${worker}")
message(STATUS "The page's files, ${build}: kept by sw.js for play without a network")
