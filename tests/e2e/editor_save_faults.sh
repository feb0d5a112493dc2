# f10 where the save cannot succeed: a full file system, a read-only one, a directory without
# write permission, a file size limit, ZOTREL.DAT a directory, a dangling link or a link to a
# device. Each time:
# exit code 1, ZOTREL.DAT as it was, no file left beside it, the ports not at the idle levels
# (the save failed before the orderly quit). The file-system cases run in a private mount
# namespace (unshare) on a small tmpfs; where that is not allowed they are skipped.
# labels: threads
source "$ZOTREL_TESTLIB/zotrel.sh"

F=$ZOTREL_FIXTURES/cli
skipped=()

# fault_check NAME DIR: after a run whose results are DIR/rc, DIR/after.dat, DIR/listing, DIR/port.log
fault_check() {
  local name=$1 d=$2 expect_listing=$3
  zr_rc=$(cat "$d/rc")
  zr_expect_rc "$name: exit code" 1 "$d"
  if [ -f "$d/after.dat" ]; then zr_expect_file "$name: ZOTREL.DAT kept" "$F/a.dat" "$d/after.dat"; fi
  zr_expect_eq "$name: files in the directory" "$expect_listing" "$(tr '\n' ' ' < "$d/listing")"
  local last40; last40=$(zr_last_out "$d/port.log" 40)
  zr_expect_eq "$name: no idle level written" e0 "$(printf '%02x' $((0x${last40:-00} & 0xe0)))"
}

# in_namespace DIR SETUP: run zotrel b.dat with f10 in DIR/m, a 16 KiB tmpfs prepared by SETUP
in_namespace() {
  local d=$1 setup=$2
  printf 'wait:10 F10\n' > "$d/keys.txt"
  cp "$F/b.dat" "$d/"
  mkdir -p "$d/m"
  unshare -rm bash -c '
    set -e
    d=$1 m=$1/m
    mount -t tmpfs -o size=16k tmpfs "$m"
    cp "$2" "$m/ZOTREL.DAT"
    eval "$3"
    cd "$m"
    rc=0
    env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$d/port.log" ZOTREL_KEYS="$d/keys.txt" \
      timeout -k 5 60 "$4" ../b.dat > "$d/stdout" 2> "$d/stderr" || rc=$?
    echo $rc > "$d/rc"
    cp "$m/ZOTREL.DAT" "$d/after.dat"
    ls -A "$m" > "$d/listing"
  ' _ "$d" "$F/a.dat" "$setup" "$ZOTREL_BIN"
}

if unshare -rm true 2>/dev/null; then
  d=$(zr_dir control)       # the same tmpfs with room: the save succeeds
  in_namespace "$d" ':'
  zr_expect_eq "control: exit code" 0 "$(cat "$d/rc")"
  zr_expect_eq "control: ZOTREL.DAT replaced" yes "$(cmp -s "$F/a.dat" "$d/after.dat" || echo yes)"

  d=$(zr_dir full)
  # fill what is left, so the new file cannot get a block
  in_namespace "$d" 'dd if=/dev/zero of="$m/fill" bs=1k 2>/dev/null || true'
  fault_check "full file system" "$d" "ZOTREL.DAT fill "

  d=$(zr_dir readonly-fs)
  in_namespace "$d" 'mount -o remount,ro "$m"'
  fault_check "read-only file system" "$d" "ZOTREL.DAT "
else
  skipped+=("full and read-only file systems (no private mount namespace)")
fi

# a directory without write permission: the superuser writes anywhere, so run as nobody
d=$(zr_dir ro-dir)
chmod 755 "$zr_root" "$d"
cp "$F/a.dat" "$d/ZOTREL.DAT"; cp "$F/b.dat" "$d/"; chmod 666 "$d/ZOTREL.DAT"; chmod 644 "$d/b.dat"
printf 'wait:10 F10\n' > "$d/keys.txt"; chmod 644 "$d/keys.txt"
touch "$d/port.log"; chmod 666 "$d/port.log"
as=()
if [ "$(id -u)" -eq 0 ]; then
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  command -v setpriv > /dev/null || as=()
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as[@]} -gt 0 ]; then
  run_as() {
    rc=0
    (cd "$d" && env ZOTREL_DISPLAY=none ZOTREL_PORTLOG="$d/port.log" ZOTREL_KEYS="$d/keys.txt" \
       timeout -k 5 60 "${as[@]}" "$ZOTREL_BIN" b.dat > /dev/null 2> /dev/null) || rc=$?
  }
  chmod 777 "$d"; run_as     # the same user with a writable directory: the save succeeds
  zr_expect_eq "control as another user: exit code" 0 "$rc"
  cp "$F/a.dat" "$d/ZOTREL.DAT"; chmod 666 "$d/ZOTREL.DAT"  # writable: only the directory refuses
  chmod 555 "$d"; run_as
  chmod 755 "$d"
  echo $rc > "$d/rc"; cp "$d/ZOTREL.DAT" "$d/after.dat"
  files=$(ls -A "$d" | grep -v -x -e after.dat -e rc -e b.dat -e keys.txt -e port.log)
  echo "$files" > "$d/listing"
  fault_check "directory without write permission" "$d" "ZOTREL.DAT "
else
  skipped+=("read-only directory (no setpriv to drop privileges)")
fi

# a file size limit smaller than the file: the write fails (the program does not die of SIGXFSZ)
d=$(zr_dir size-limit)
cp "$F/a.dat" "$d/ZOTREL.DAT"; cp "$F/b.dat" "$d/"
printf 'wait:10 F10\n' > "$d/keys.txt"
rc=0
(ulimit -f 1; cd "$d" && exec env ZOTREL_DISPLAY=none ZOTREL_KEYS="$d/keys.txt" timeout -k 5 60 "$ZOTREL_BIN" b.dat \
   > /dev/null 2>&1) || rc=$?
zr_expect_eq "file size limit: exit code" 1 "$rc"
zr_expect_file "file size limit: ZOTREL.DAT kept" "$F/a.dat" "$d/ZOTREL.DAT"
zr_expect_eq "file size limit: files in the directory" "ZOTREL.DAT b.dat keys.txt " "$(ls -A "$d" | tr '\n' ' ')"

# ZOTREL.DAT a directory, a dangling link, a link to a device
for kind in directory dangling device; do
  d=$(zr_dir $kind)
  cp "$F/b.dat" "$d/"
  case $kind in
    directory) mkdir "$d/ZOTREL.DAT"; echo kept > "$d/ZOTREL.DAT/inside" ;;
    dangling)  ln -s "$d/nowhere/ZOTREL.DAT" "$d/ZOTREL.DAT" ;;
    device)    ln -s /dev/null "$d/ZOTREL.DAT" ;;
  esac
  zr_run "$d" "wait:10 F10" b.dat
  echo $zr_rc > "$d/rc"
  files=$(ls -A "$d" | grep -v -x -e b.dat -e keys.txt -e port.log -e stdout -e stderr -e rc)
  echo "$files" > "$d/listing"
  fault_check "ZOTREL.DAT a $kind" "$d" "ZOTREL.DAT "
  case $kind in
    directory) zr_expect_eq "directory: its content kept" kept "$(cat "$d/ZOTREL.DAT/inside")" ;;
    dangling)  zr_expect_eq "dangling link: still a link to the same place" "$d/nowhere/ZOTREL.DAT" \
                 "$(readlink "$d/ZOTREL.DAT")" ;;
    device)    zr_expect_eq "device link: still a link" /dev/null "$(readlink "$d/ZOTREL.DAT")" ;;
  esac
done

for s in "${skipped[@]}"; do echo "skipped: $s"; done
zr_finish
