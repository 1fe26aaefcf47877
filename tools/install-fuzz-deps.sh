#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and run the fuzz
# harnesses: clang and its libFuzzer/sanitizer runtime (libclang-rt-N-dev,
# only recommended by clang, so named here).
set -euo pipefail
missing=()
version=14  # Debian 12's clang
if command -v clang++ >/dev/null 2>&1; then
  version=$(clang++ -dumpversion | cut -d. -f1)
else
  missing+=(clang)
fi
links_fuzzer() {
  local probe
  probe=$(mktemp)
  if printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
     clang++ -x c++ -fsanitize=fuzzer,address,undefined -o "$probe" - >/dev/null 2>&1; then
    rm -f "$probe"
    return 0
  fi
  rm -f "$probe"
  return 1
}
if [ ${#missing[@]} -gt 0 ] || ! links_fuzzer; then
  missing+=("libclang-rt-$version-dev")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # apt-get needs root: through sudo for anyone else.
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "install-fuzz-deps.sh: not root and no sudo: run as root: apt-get install ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi
