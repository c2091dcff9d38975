#!/usr/bin/env bash
# Installs the Debian 12 packages Quorvel needs to build, test and run, when any
# is missing. Safe to run again: it does nothing once everything is there.
#
#   deps.sh              what the build, the tests and the demo need
#   deps.sh --sanitize   also the clang toolchain scripts/sanitize.sh uses
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-httpserver-dev qcoro-qt6-dev qtkeychain-qt6-dev
  # HTTP (kept connections, HTTP/2, compressed answers, proxies), the system's
  # certificate store for https; zlib packs the tests' compressed answers.
  libcurl4-openssl-dev ca-certificates zlib1g-dev
  # The tests' HTTP/2 server.
  libnghttp2-dev
  # Opens addresses and the sign-in page in the user's browser.
  xdg-utils
  # Qt's own texts (standard dialogs, network errors) in French.
  qt6-translations-l10n
  xvfb xauth
  # ps, with which the README lists the running stand-in services.
  procps
  # Without recommended packages a fresh machine has no font and no icon theme:
  # the window would show empty boxes for text and no toolbar icons.
  fonts-dejavu-core adwaita-icon-theme
)

for arg in "$@"; do
  case "$arg" in
    --sanitize)
      # clang with its sanitizer and libFuzzer runtimes, and llvm-symbolizer for
      # readable stack traces.
      packages+=(clang-14 libclang-rt-14-dev llvm-14)
      ;;
    *)
      echo "usage: $0 [--sanitize]" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    SUDO=sudo
  else
    SUDO=
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
