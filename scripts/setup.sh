#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12.
#   scripts/setup.sh        everything (make test)
#   scripts/setup.sh demo   only what make demo needs: the compilers, the
#                           builder's libraries, Wine and Xvfb
# Idempotent: packages that are already there are skipped, so a second run is quick.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake make pkg-config git
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb imagemagick
  libgtest-dev zlib1g-dev libdeflate-dev libzopfli-dev libarchive-dev
  zip python3
)
# The tests' own tools and peers.
test_packages=(
  x11-utils libgmock-dev libbenchmark-dev
  unzip 7zip libarchive-tools
  dosfstools mtools
  osslsigncode openssl
  dpkg-dev
  python3-pytest
  clang-format clang
  locales fonts-wqy-microhei
  # the decoder's tests as i386 programs: gcc's 32-bit mode, the i386 libraries
  # and QEMU's user mode to run them (tests/unit/part.cmake)
  g++-multilib qemu-user libgtest-dev:i386 zlib1g-dev:i386 libdeflate-dev:i386
  # the 32-bit lane, where this kernel cannot run 32-bit programs: a Debian
  # machine built with debootstrap and run by QEMU (tests/wine/guest)
  debootstrap qemu-system-x86
)
profile=${1:-all}
case $profile in
demo) ;;
all) packages+=("${test_packages[@]}") ;;
*) echo "usage: scripts/setup.sh [demo]" >&2; exit 2 ;;
esac

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
elif [ -n "${need_update:-}" ]; then
  $SUDO apt-get update -qq
fi
echo "setup: all packages present"
[ "$profile" = demo ] && exit 0

# The code-page tests run the stub under Wine in Japanese, Chinese, Korean and Russian
# locales (Wine takes its ANSI code page from the Unix locale; the lane's
# machine generates the same list); the font gives the dialogs' screenshots
# their glyphs.
mapfile -t locales < <(grep -v '^#' "$(dirname "$0")/../tests/wine/locales.txt")
missing_locales=()
for l in "${locales[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}"; then
    missing_locales+=("$l")
  fi
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  echo "setup: generating the locales ${missing_locales[*]}"
  for l in "${missing_locales[@]}"; do
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      $SUDO sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen >/dev/null
fi
echo "setup: all locales present"
