#!/usr/bin/env bash
# Installs the MinGW-w64 cross compiler and Wine, fetches the third-party sources that
# Debian ships no MinGW build of (each pinned by its SHA-256) and builds them once into
# static MinGW libraries. Prints the folder that holds them (include/ and lib/), which the
# Windows configuration takes as VANTRI_MINGW_PREFIX.
#
# The sources come from Debian's source packages (through a private sources list, so the
# machine's apt configuration stays as it is) and from the npm registry's package of the
# Argon2 reference sources. They are downloaded into build/windows-src/ and never
# committed. The libraries are kept in a cache outside the clone, keyed by the sources'
# checksums and the compiler's version, so a fresh clone on a warm machine builds nothing.
# Idempotent; run as root on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 tcl xz-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "安装缺少的软件包: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

# name, file, SHA-256
pins=(
  "sqlite3 sqlite3_3.40.1.orig.tar.xz aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655"
  "cpp-httplib cpp-httplib_0.11.4+ds.orig.tar.xz 8b1a5df569003b6a4f24c68489bbda5c64aec94697bdc9ebba5d79408b2ae7eb"
  "libb2 libb2_0.98.1.orig.tar.gz 10053dbc2fa342516b780a6bbf6e7b2a2360b8d49c5ac426936bf3df82526732"
  "argon2@0.44.0 argon2-0.44.0.tgz f1e3f7b6621ca468d33b5be8a844c260d7de502e7205be0b298a01e8473e226e"
)

CC=x86_64-w64-mingw32-gcc-posix
AR=x86_64-w64-mingw32-ar
key=$( { printf '%s\n' "${pins[@]}"; "$CC" --version | head -n 1; sha256sum "$0"; } | sha256sum | cut -c1-16)
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/vantri/mingw-$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

src="$repo/build/windows-src"
mkdir -p "$src/downloads"
have_all() {
  for pin in "${pins[@]}"; do
    read -r _ file _ <<<"$pin"
    [ -f "$src/downloads/$file" ] || return 1
  done
}
if ! have_all; then
  apt_dir="$src/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  {
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
  } >"$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  apt-get "${apt_opts[@]}" update -qq >&2
  (cd "$src/downloads" && apt-get "${apt_opts[@]}" source --download-only sqlite3 cpp-httplib libb2 >&2)
  (cd "$src/downloads" && npm pack --silent argon2@0.44.0 >/dev/null)
fi
for pin in "${pins[@]}"; do
  read -r name file sum <<<"$pin"
  echo "$sum  $src/downloads/$file" | sha256sum --check --quiet - ||
    { echo "校验失败: $name ($file)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out/include" "$work/out/lib"
out="$work/out"
cflags=(-O2 -DNDEBUG)

# SQLite: the amalgamation made from the source tree, with the options the server relies on.
tar -xJf "$src/downloads/sqlite3_3.40.1.orig.tar.xz" -C "$work"
mkdir "$work/sqlite-build"
(cd "$work/sqlite-build" && "$work"/sqlite3-3.40.1/configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
"$CC" "${cflags[@]}" -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -DSQLITE_ENABLE_COLUMN_METADATA \
  -c "$work/sqlite-build/sqlite3.c" -o "$work/sqlite3.o"
"$AR" rcs "$out/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$work/sqlite-build/sqlite3.h" "$work/sqlite-build/sqlite3ext.h" "$out/include/"

# cpp-httplib: the single header.
tar -xJf "$src/downloads/cpp-httplib_0.11.4+ds.orig.tar.xz" -C "$work"
cp "$(find "$work" -path '*cpp-httplib*' -name httplib.h | head -n 1)" "$out/include/"

# libb2: the portable reference code.
tar -xzf "$src/downloads/libb2_0.98.1.orig.tar.gz" -C "$work"
b2="$work/libb2-0.98.1/src"
mkdir "$work/b2-config" && : >"$work/b2-config/config.h"
for f in blake2b-ref blake2s-ref blake2bp blake2sp; do
  "$CC" "${cflags[@]}" -DSUFFIX= -I"$work/b2-config" -I"$b2" -c "$b2/$f.c" -o "$work/b2-$f.o"
done
"$AR" rcs "$out/lib/libb2.a" "$work"/b2-*.o
cp "$b2/blake2.h" "$out/include/"

# Argon2: the reference code. Its own BLAKE2b functions carry libb2's names, so they are
# renamed here for the two libraries to link into one program.
mkdir "$work/argon2-pkg"
tar -xzf "$src/downloads/argon2-0.44.0.tgz" -C "$work/argon2-pkg"
a2="$work/argon2-pkg/package/argon2"
renames=()
for sym in blake2b blake2b_init blake2b_init_key blake2b_init_param blake2b_update blake2b_final blake2b_long; do
  renames+=("-D$sym=argon2_internal_$sym")
done
for f in argon2 core encoding thread ref blake2/blake2b; do
  "$CC" "${cflags[@]}" "${renames[@]}" -I"$a2/include" -I"$a2/src" -c "$a2/src/$f.c" -o "$work/a2-${f//\//-}.o"
done
"$AR" rcs "$out/lib/libargon2.a" "$work"/a2-*.o
cp "$a2/include/argon2.h" "$out/include/"

mkdir -p "$(dirname "$prefix")"
rm -rf "$prefix"
cp -r "$out" "$prefix"
touch "$prefix/.complete"
echo "$prefix"
