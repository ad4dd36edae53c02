# The build folders of the Windows and web builds, as every script takes them
# (build-windows, test-windows, build-web, run, test). Source it after setting
# root to the clone.
#
#   windows_build   LEAPWICK_WINDOWS_BUILD, or build-windows/ in the clone
#   web_build       LEAPWICK_WEB_BUILD, or build-web/ in the clone (the page
#                   is in its site/)
windows_build="${LEAPWICK_WINDOWS_BUILD:-$root/build-windows}"
web_build="${LEAPWICK_WEB_BUILD:-$root/build-web}"
