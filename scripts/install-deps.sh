#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, only when one is missing.
# Idempotent; run as root on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev libargon2-dev libb2-dev
  libssl-dev zlib1g-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 curl wrk python3 python3-cryptography openssl faketime strace
  chromium fonts-noto-cjk
  python3-openpyxl libreoffice-calc-nogui
  clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth xdotool imagemagick poppler-utils locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm for the browser tests; a Node.js installed otherwise is kept.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if ((${#missing[@]})); then
  echo "安装缺少的软件包: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The desktop shell's tests print a PDF in Chinese too, where GTK names its file printer
# in Chinese.
locale -a 2>/dev/null | grep -qi '^zh_CN.utf-\?8$' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8

# The browser tests' packages, exactly as locked; they drive Debian's Chromium and must
# download no browser of their own.
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$(dirname "$0")/../tests/web" --no-audit --no-fund
