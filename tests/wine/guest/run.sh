#!/bin/bash
# The guest's job, run by init.sh from the share "lane" (the host's results
# folder, which lane.py fills before the boot): mount the host's source and
# build folders at the paths they have on the host, make the 32-bit stub's
# Wine environment once, run each test file named in lane.env with pytest as
# ctest would, and leave each file's output and exit code in the share.
set -u
lane=/lane
. "$lane/lane.env"

share() { # tag folder
  mkdir -p "$2" && mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=mmap "$1" "$2"
}
share source "$LANE_SOURCE_DIR" || exit 10
if [ "$LANE_BUILD_SHARED" = yes ]; then
  share build "$LANE_BUILD_DIR" || exit 11
fi

export HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin TOLVEX_LANE=1
cd "$LANE_BUILD_DIR" || exit 12

# The files wait in one queue, longest first; each worker has a Wine
# environment of its own (prefix, Xvfb display, wineserver) and takes the next
# file when it is done with one. A Wine program's start under emulation is
# mostly one processor's work, so two workers keep the machine's two busy.
mkdir -p /tmp/lane
queue=/tmp/lane/queue
for entry in $LANE_TESTS; do echo "$entry"; done >"$queue"

stamp() { date +%s; }

next_file() {
  (
    flock 9
    line=$(head -n 1 "$queue")
    [ -n "$line" ] || exit 1
    sed -i 1d "$queue"
    echo "$line"
  ) 9>"$queue.lock"
}

worker() {
  local id=$1 begin entry name file
  local state=/tmp/lane/$id/wine-state.json
  mkdir -p "/tmp/lane/$id"
  begin=$(stamp)
  python3 "$LANE_SOURCE_DIR/tests/wine/fixture.py" setup "$state" >"$lane/setup-$id.log" 2>&1
  echo "$?" >"$lane/setup-$id.rc"
  echo "setup-$id $(($(stamp) - begin))" >>"$lane/times"
  if [ "$(cat "$lane/setup-$id.rc")" = 0 ]; then
    while entry=$(next_file); do
      name=${entry%%=*}
      file=${entry#*=}
      begin=$(stamp)
      TOLVEX_WINE_STATE=$state timeout -k 30 "$LANE_FILE_TIMEOUT" \
        python3 -m pytest -q -s -p no:cacheprovider -rfE --durations=10 "$file" >"$lane/$name.log" 2>&1
      echo "$?" >"$lane/$name.rc"
      echo "$name $(($(stamp) - begin)) (worker $id)" >>"$lane/times"
      sync
    done
  fi
  python3 "$LANE_SOURCE_DIR/tests/wine/fixture.py" cleanup "$state" >"$lane/cleanup-$id.log" 2>&1
}

for id in $(seq 1 "$LANE_WORKERS"); do
  worker "$id" &
done
wait
sync
