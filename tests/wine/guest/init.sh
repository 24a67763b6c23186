#!/bin/bash
# The guest's first and only process (the kernel's init=): mounts what a
# system needs, then the host's share "lane", runs the job the host put there
# (run.sh) and powers the machine off. No service manager, no network: the job
# is all the machine is for. Whatever happens, the machine powers off, so the
# host never waits on a guest that is done.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev 2>/dev/null
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs -o size=75% tmpfs /tmp
mount -t tmpfs tmpfs /run
hostname tolvex-guest
for m in 9pnet_virtio 9p; do modprobe "$m"; done

mkdir -p /lane
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap lane /lane; then
  echo "guest: running the host's job"
  bash /lane/run.sh >/lane/guest.log 2>&1
  echo "$?" >/lane/guest.rc
  sync
  umount /lane
else
  echo "guest: no share named lane"
fi
sync
echo o >/proc/sysrq-trigger
sleep 60
