#!/usr/bin/env bash
# Builds the small Debian 12 machine that runs the 32-bit stub's Wine tests on
# a host whose kernel cannot execute 32-bit programs (see lane.py).
#
#   image.sh <folder>
#
# Leaves in <folder>: rootfs.img (ext4, made with mkfs.ext4 -d, no loop mount),
# vmlinuz and initrd.img (booted directly by QEMU). Needs root (debootstrap,
# chroot) and the host's network to a Debian mirror: the one the host's own
# apt sources name, read here at run time. Everything in the machine comes
# from Debian's packages; this file is the recipe, and lane.py keys its cache
# on this file's, init.sh's and ../locales.txt's contents.
set -euo pipefail

out=${1:?usage: image.sh <folder>}
mkdir -p "$out"
out=$(cd "$out" && pwd)
root="$out/root"

# The host's mirror and suites: the first deb822 stanza naming bookworm, else a
# one-line sources.list entry.
sources=/etc/apt/sources.list.d/debian.sources
mirror=""
if [ -f "$sources" ]; then
  mirror=$(awk '/^URIs:/ {uri=$2} /^Suites:/ && / bookworm( |$)/ {print uri; exit}' "$sources")
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' /etc/apt/sources.list)
fi
[ -n "$mirror" ] || { echo "image.sh: no Debian bookworm mirror in the host's apt sources" >&2; exit 1; }

# What the Wine tests use (the same peers and tools as on the host), Wine with
# its 32-bit side, the kernel, and the libraries the host-built builder links.
packages=(
  linux-image-amd64 initramfs-tools kmod
  wine wine32:i386 wine64 xvfb x11-utils imagemagick
  python3 python3-pytest
  zip unzip 7zip libarchive-tools dosfstools mtools osslsigncode openssl
  locales fonts-wqy-microhei
  libasan8 libubsan1 libdeflate0 libzopfli1 libarchive13 zlib1g
)

cleanup() {
  for m in proc sys dev/pts dev; do
    mountpoint -q "$root/$m" 2>/dev/null && umount -l "$root/$m" || true
  done
}
trap cleanup EXIT

rm -rf "$root"
echo "image: debootstrap bookworm from the host's mirror"
debootstrap --variant=minbase --arch=amd64 --include=ca-certificates bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
  { tail -30 "$out/debootstrap.log" >&2; exit 1; }

# The host's apt sources as they are (same mirror, same suites).
rm -f "$root/etc/apt/sources.list"
mkdir -p "$root/etc/apt/sources.list.d"
if [ -f "$sources" ]; then
  cp "$sources" "$root/etc/apt/sources.list.d/debian.sources"
else
  echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
fi

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C "$@"; }

echo "image: installing Wine, Xvfb, the test tools and the kernel"
in_root dpkg --add-architecture i386
in_root apt-get update -qq >"$out/apt.log" 2>&1 || { tail -30 "$out/apt.log" >&2; exit 1; }
in_root apt-get install -y -qq --no-install-recommends "${packages[@]}" >>"$out/apt.log" 2>&1 ||
  { tail -30 "$out/apt.log" >&2; exit 1; }

# The locales the host generates for the code-page tests, and en_US.
for l in $(grep -v '^#' "$(dirname "$0")/../locales.txt") en_US.UTF-8; do
  echo "$l UTF-8" >>"$root/etc/locale.gen"
done
in_root locale-gen >/dev/null

# The machine boots straight into init.sh (no service manager: it runs one job
# and powers off). The initrd needs the disk's and the shares' drivers.
install -m 755 "$(dirname "$0")/init.sh" "$root/sbin/tolvex-init"
printf '%s\n' virtio_pci virtio_blk ext4 >>"$root/etc/initramfs-tools/modules"
in_root update-initramfs -u -k all >/dev/null 2>&1
in_root apt-get clean

cp "$root"/boot/vmlinuz-* "$out/vmlinuz"
cp "$root"/boot/initrd.img-* "$out/initrd.img"
cleanup
trap - EXIT

# Room for the Wine prefixes and the tests' files beside the system.
used_mb=$(du -sm "$root" | cut -f1)
rm -f "$out/rootfs.img"
mkfs.ext4 -q -F -L tolvex-guest -d "$root" "$out/rootfs.img" "$((used_mb + 3072))M"
rm -rf "$root"
echo "image: ready in $out"
