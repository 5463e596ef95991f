#!/usr/bin/env bash
# What the Windows shell needs beyond scripts/windows-deps.sh: OpenSSL's libcrypto built
# static for MinGW (Ed25519 and base64 of the updater) from Debian's orig tarball, pinned
# by its SHA-256 and built once into a cache outside the clone; and the WebView2 SDK
# (headers and the x64 loader DLL) restored from NuGet into build/ with the dotnet client.
# Prints two lines: the OpenSSL folder (include/, lib/) and the WebView2 SDK folder
# (include/, x64/). Never commits or installs anything into the tree. Idempotent.
# With --check it only checks, at once, for what no script here installs: the .NET SDK
# (Debian ships none); scripts/test.sh and scripts/build-windows.sh call it first.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if ! command -v dotnet >/dev/null || [ -z "$(dotnet --list-sdks 2>/dev/null)" ]; then
  { echo "缺少 .NET SDK（dotnet）：Windows 阶段用 dotnet restore 从 NuGet 取得 WebView2 SDK。"
    echo "请先安装 .NET SDK（见 README 的准备步骤），或设 VANTRI_WINDOWS_STAGE=0 只运行 Linux 部分。"; } >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then exit 0; fi

openssl_file=openssl_3.0.22.orig.tar.gz
openssl_sum=67ebca7e50d17383028045486653492195b83db95f8558709701bb47b5c1ef81
openssl_options=(mingw64 no-shared no-tests no-module)
webview2_version=1.0.3719.77

CC=x86_64-w64-mingw32-gcc-posix
key=$( { echo "$openssl_file $openssl_sum ${openssl_options[*]}"; "$CC" --version | head -n 1; } | sha256sum | cut -c1-16)
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/vantri/mingw-openssl-$key"
if [ ! -f "$prefix/.complete" ]; then
  src="$repo/build/windows-src"
  mkdir -p "$src/downloads"
  if [ ! -f "$src/downloads/$openssl_file" ]; then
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
    # The security update's .dsc and Debian tarball may not be served; the orig tarball is.
    (cd "$src/downloads" && apt-get "${apt_opts[@]}" source --download-only openssl >&2) || true
  fi
  echo "$openssl_sum  $src/downloads/$openssl_file" | sha256sum --check --quiet - ||
    { echo "校验失败: openssl ($openssl_file)" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  tar -xzf "$src/downloads/$openssl_file" -C "$work"
  cd "$work"/openssl-*/
  ./Configure "${openssl_options[@]}" --cross-compile-prefix=x86_64-w64-mingw32- \
    --prefix="$work/out" --libdir=lib CC=gcc-posix >&2
  make -s -j"$(nproc)" build_libs >&2
  mkdir -p "$work/out/lib"
  cp -r include "$work/out/"
  cp libcrypto.a "$work/out/lib/"
  cd "$repo"
  mkdir -p "$(dirname "$prefix")"
  rm -rf "$prefix"
  cp -r "$work/out" "$prefix"
  touch "$prefix/.complete"
fi
echo "$prefix"

# The WebView2 SDK: a throw-away project file whose only reference is the package.
nuget="$repo/build/nuget"
sdk="$nuget/microsoft.web.webview2/$webview2_version/build/native"
if [ ! -f "$sdk/include/WebView2.h" ]; then
  mkdir -p "$nuget/restore"
  cat >"$nuget/restore/restore.csproj" <<PROJ
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="$webview2_version" /></ItemGroup>
</Project>
PROJ
  dotnet restore "$nuget/restore/restore.csproj" --packages "$nuget" >&2
fi
echo "$sdk"
