# Shared by scripts/build-web and scripts/build-windows: the libraries they
# build for the other system from Debian's own source packages
# (scripts/lib/debian-sources.sh), the cache those are kept in, and the game's
# build tree on them. Source it after defining `say`; it defines functions only.
#
#   libraries_versions LIB... LIB is "SOURCE BINARY": sets version[SOURCE] to
#                             the source version of BINARY installed (the
#                             Linux build's), fails when BINARY is missing
#   libraries_recipe FILE...  the recipe of the libraries: their versions (from
#                             libraries_versions), the calling script's recipe
#                             section and this file's, the FILEs' contents and
#                             what comes on standard input (compilers' versions)
#   libraries_open NAME RECIPE
#                             sets deps to the cache folder of NAME-RECIPE and
#                             holds its lock (one clone at a time builds into
#                             it; the others wait for it, up to
#                             LEAPWICK_LIBRARIES_LOCK_TIMEOUT seconds, default
#                             5400, and take it); sets build_libraries to 1
#                             when the libraries must be built, after emptying
#                             deps and srcs for it, else to 0; fails, saying
#                             why, when the cache cannot be made or locked.
#                             Call it as a command of its own, not as a
#                             condition (set -e is off inside one)
#   libraries_fetch LIB...    Debian's sources of the libraries into srcs, of
#                             the versions in version[] (the newest revision of
#                             the same upstream version when the archive no
#                             longer has it: version[] then says which)
#   libraries_close LICENCE...
#                             writes deps/VERSIONS and the licences (the
#                             libraries' own, then each LICENCE given as
#                             NAME=FILE), and marks deps complete
#   game_tree DIR             DIR, the game's CMake build tree, emptied when it
#                             was configured on libraries other than deps; the
#                             libraries' lock let go (they are complete)
# Variables the caller sets: out (the build folder), srcs (where the sources
# are unpacked and built); libraries_open sets deps.

declare -A version
libraries_versions() {
  local l src bin v
  for l in "$@"; do
    read -r src bin <<<"$l"
    v=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
    [ -n "$v" ] || { say "$bin is not installed (scripts/install-deps installs it)"; return 1; }
    version[$src]=$v
  done
}

libraries_recipe() {
  local src
  { for src in $(printf '%s\n' "${!version[@]}" | sort); do echo "$src ${version[$src]}"; done
    cat
    sed -n '/^# ---- recipe/,/^# ---- end of recipe/p' "$0" "${BASH_SOURCE[0]}"; } | recipe_of "$@"
}

libraries_open() {
  local wait=${LEAPWICK_LIBRARIES_LOCK_TIMEOUT:-5400}
  build_libraries=
  deps=$(libraries_cache "$1" "$2")
  mkdir -p "$(dirname "$deps")" && exec 8>"$deps.lock" ||
    { say "cannot make the library cache $deps.lock (XDG_CACHE_HOME=${XDG_CACHE_HOME:-unset}, HOME=$HOME)"; return 1; }
  if ! flock -n 8; then
    say "another build holds the library cache's lock $deps.lock: waiting for it, up to $wait s"
    flock -w "$wait" 8 ||
      { say "the library cache's lock $deps.lock was still held after $wait s (LEAPWICK_LIBRARIES_LOCK_TIMEOUT)"; return 1; }
  fi
  if [ -f "$deps/.complete" ]; then
    say "libraries cached in $deps (built from: $(tr '\n' ' ' <"$deps/VERSIONS"))"
    build_libraries=0
    return 0
  fi
  # Marked complete only at the end: an interrupted build is built again.
  rm -rf "$deps" "$srcs" && mkdir -p "$deps" "$srcs" ||
    { say "cannot empty the library cache $deps or the sources' folder $srcs"; return 1; }
  build_libraries=1
}

libraries_fetch() {
  local apt="$out/apt" l src bin want got
  say "fetching the source packages' lists (private APT configuration in $apt)"
  debian_private_apt "$apt"
  for l in "$@"; do
    read -r src bin <<<"$l"
    # The very version the Linux build links; when the archive has moved on
    # (a security update not installed here yet) or cannot give it, the
    # newest Debian revision of the same upstream version that it can give.
    want=${version[$src]}
    got=$(debian_fetch_source "$apt" "$src" "$want" "$srcs") ||
      { say "no source of $src for the Linux build's $bin $want"; return 1; }
    [ "$got" = "$want" ] || say "$src: the source of $want (installed $bin) is not in the archive; took $got, the same upstream version"
    version[$src]=$got
    say "$src $got fetched"
  done
}

dir_of() { debian_source_dir "$srcs" "$1"; }

# ---- recipe (a change here rebuilds the libraries) ----
cm() {  # configure, build and install one library into deps, with the configure command in configure[]
  local name=$1 source=$2; shift 2
  say "building $name"
  "${configure[@]}" -S "$source" -B "$srcs/build-$name" -G "Unix Makefiles" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" "$@" >"$srcs/build-$name.log" 2>&1 &&
  cmake --build "$srcs/build-$name" -j "$(nproc)" >>"$srcs/build-$name.log" 2>&1 &&
  cmake --install "$srcs/build-$name" >>"$srcs/build-$name.log" 2>&1 ||
    { tail -n 60 "$srcs/build-$name.log" >&2; say "$name failed to build (log: $srcs/build-$name.log)"; exit 1; }
}

libraries_close() {
  local src l
  for src in $(printf '%s\n' "${!version[@]}" | sort); do echo "$src ${version[$src]}"; done >"$deps/VERSIONS"
  # The licences of what goes into the game, beside the font's.
  mkdir -p "$deps/licences"
  cp "$(dir_of libsdl2)/LICENSE.txt" "$deps/licences/SDL2.txt"
  cp "$(dir_of libsdl2-ttf)/LICENSE.txt" "$deps/licences/SDL2_ttf.txt"
  cat "$(dir_of freetype)/LICENSE.TXT" "$(dir_of freetype)/docs/FTL.TXT" >"$deps/licences/FreeType.txt"
  cp "$(dir_of libpng1.6)/LICENSE" "$deps/licences/libpng.txt"
  for l in "$@"; do cp "${l#*=}" "$deps/licences/${l%%=*}.txt"; done
  touch "$deps/.complete"
  rm -rf "$srcs"
}
# ---- end of recipe ----

game_tree() {
  # CMake keeps the libraries it found at the first configure (SDL2_DIR,
  # PNG_LIBRARY_RELEASE, ...) whatever prefix a later one is given, and the
  # objects were compiled with the old libraries' headers and compiler: a
  # tree configured on other libraries is started again.
  local game=$1 stamp="$1/leapwick-libraries" was
  was=$(cat "$stamp" 2>/dev/null || echo "libraries it does not name")
  if [ -d "$game" ] && [ "$was" != "$deps" ]; then
    say "the game's build tree $game was configured on $was: building it anew on $deps"
    rm -rf "$game"
  fi
  mkdir -p "$game"
  echo "$deps" >"$stamp"
  exec 8>&-
}
