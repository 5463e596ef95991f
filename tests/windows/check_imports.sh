#!/usr/bin/env bash
# Fails when the Windows program imports a DLL that is not part of Windows itself (a
# MinGW runtime, a C++ library or any third-party DLL would have to ship beside it).
# Usage: check_imports.sh <program.exe> [a DLL shipped beside it, e.g. webview2loader.dll]
set -euo pipefail
own='^(kernel32|advapi32|user32|shell32|ole32|oleaut32|winhttp|ws2_32|mswsock|iphlpapi|bcrypt|crypt32|secur32|rpcrt4|shlwapi|userenv|ntdll|msvcrt|gdi32|version|dbghelp)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
if [ -z "$imports" ]; then
  echo "no import list in $1" >&2
  exit 1
fi
foreign=$(grep -Ev "$own" <<<"$imports" | grep -Fxv "${2:-}" || true)
echo "imports: $(tr '\n' ' ' <<<"$imports")"
if [ -n "$foreign" ]; then
  echo "DLLs that are not Windows' own: $(tr '\n' ' ' <<<"$foreign")" >&2
  exit 1
fi
