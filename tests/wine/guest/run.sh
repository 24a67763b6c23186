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

export HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
state=/tmp/lane/wine-state-stub.json
mkdir -p /tmp/lane
export TOLVEX_WINE_STATE=$state TOLVEX_LANE=1
cd "$LANE_BUILD_DIR" || exit 12

stamp() { date +%s; }
begin=$(stamp)
python3 "$LANE_SOURCE_DIR/tests/wine/fixture.py" setup "$state" >"$lane/setup.log" 2>&1
echo "$?" >"$lane/setup.rc"
echo "setup $(($(stamp) - begin))" >>"$lane/times"
if [ "$(cat "$lane/setup.rc")" = 0 ]; then
  for entry in $LANE_TESTS; do
    name=${entry%%=*}
    file=${entry#*=}
    begin=$(stamp)
    timeout -k 30 "$LANE_FILE_TIMEOUT" python3 -m pytest -q -s -p no:cacheprovider -rfE --durations=10 "$file" \
      >"$lane/$name.log" 2>&1
    echo "$?" >"$lane/$name.rc"
    echo "$name $(($(stamp) - begin))" >>"$lane/times"
    sync
  done
fi
python3 "$LANE_SOURCE_DIR/tests/wine/fixture.py" cleanup "$state" >"$lane/cleanup.log" 2>&1
sync
