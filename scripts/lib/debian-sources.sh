# Shared by the scripts that build Leapwick's libraries for another system
# (scripts/build-windows, scripts/build-web): Debian's own source packages,
# fetched through a private APT configuration, and the cache of the libraries
# built from them. Source this file; it defines functions only.
#
#   debian_private_apt DIR          a private APT configuration in DIR with the
#                                   deb-src entries of Debian 12, its lists
#                                   fetched; the machine's own sources untouched
#   debian_fetch_source DIR SRC VERSION DEST
#                                   `apt-get source SRC=VERSION` into DEST, or,
#                                   when the archive cannot give that version,
#                                   the newest Debian revision of the same
#                                   upstream version it can; prints the version
#                                   taken, fails when there is none
#   debian_source_dir DEST SRC      the unpacked folder of SRC in DEST
#   libraries_cache NAME RECIPE     the folder of libraries built by recipe
#                                   RECIPE for NAME: outside the clone, so a
#                                   second clone on the same machine finds them
#   recipe_of FILE...               a short hash of the files' contents and of
#                                   what comes on standard input

debian_private_apt() {
  local apt=$1
  rm -rf "$apt"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/preferences.d"
  local mirror="${LEAPWICK_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
  local security="${LEAPWICK_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$apt/sources.list" <<SOURCES
deb-src [signed-by=$keyring] $mirror bookworm main
deb-src [signed-by=$keyring] $mirror bookworm-updates main
deb-src [signed-by=$keyring] $security bookworm-security main
SOURCES
  cat >"$apt/apt.conf" <<CONF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::Etc::Preferences "$apt/preferences";
Dir::Etc::PreferencesParts "$apt/preferences.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
Acquire::Languages "none";
CONF
  # apt's download user cannot write into a root-owned build folder.
  [ "$(id -u)" -ne 0 ] || echo 'APT::Sandbox::User "root";' >>"$apt/apt.conf"
  APT_CONFIG="$apt/apt.conf" apt-get update -q >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; return 1; }
}

debian_fetch_source() {
  local apt=$1 src=$2 want=$3 dest=$4
  local upstream=${want%-*} v got=
  # The wanted version first, then the other revisions of its upstream
  # version, newest first by dpkg's ordering.
  local others=()
  while read -r v; do
    [ -n "$v" ] && [ "$v" != "$want" ] && others+=("$v")
  done < <(APT_CONFIG="$apt/apt.conf" apt-cache showsrc "$src" 2>/dev/null | sed -n 's/^Version: //p' |
    awk -v u="$upstream" '{ v = $0; sub(/-[^-]*$/, "", v) } v == u' | sort -u)
  local i j t
  for ((i = 0; i < ${#others[@]}; i++)); do for ((j = i + 1; j < ${#others[@]}; j++)); do
    if dpkg --compare-versions "${others[j]}" gt "${others[i]}"; then
      t=${others[i]}; others[i]=${others[j]}; others[j]=$t
    fi
  done; done
  mkdir -p "$dest"
  for v in "$want" "${others[@]}"; do
    if (cd "$dest" && APT_CONFIG="$apt/apt.conf" apt-get source -q "$src=$v" >"$dest/$src.log" 2>&1); then
      got=$v
      break
    fi
    rm -rf "$dest/$src"-* "$dest/$src"_*
  done
  if [ -z "$got" ]; then
    cat "$dest/$src.log" >&2
    echo "Debian's archive gives no source of $src $upstream" >&2
    return 1
  fi
  echo "$got"
}

debian_source_dir() {
  find "$1" -mindepth 1 -maxdepth 1 -type d -name "$2-[0-9]*" | head -n 1
}

libraries_cache() {
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/leapwick/$1-$2"
}

recipe_of() {
  { cat; cat "$@"; } | sha256sum | cut -c1-16
}
