# A "share" for the link folder of the runs whose POS sits on another
# machine: the link folder is a share mounted at the link path, which may be
# mounted after the terminal started, unmounted a moment and mounted again.
# Source this first, before lib.sh: it runs the run again in mount and pid
# namespaces of its own (scripts/in-mount-namespace), so that nothing it
# mounts reaches the host's mounts and the FUSE daemons end with the run.
#
# Two kinds, as the program's own mount tests have them:
#   overlay  overlayfs whose upper folder is the share's folder: a local file
#            system, which the terminal watches with inotify. While it is
#            mounted the POS writes through the mount (overlayfs does not
#            follow changes made beside it).
#   bindfs   bindfs of the share's folder: FUSE, which the terminal takes for
#            a network share and polls. The POS writes into the share's
#            folder as the machine that serves it holds it.
# Each mount gets a device number no earlier mount had, as a real remount
# does: the kernel hands out the lowest free number, so the one an unmount
# frees is held by a placeholder mount, and a mount that still got an
# earlier number is moved aside and kept.
#
# pos_folder is where the POS reaches the share now: never the empty mount
# point while the share is not mounted.
if [ -z "${MV_MOUNT_NAMESPACE:-}" ] || [ "$MV_MOUNT_NAMESPACE" != "$(readlink /proc/self/ns/mnt)" ]; then
  [ -z "${E2E_SHARE_REEXEC:-}" ] || { echo "e2e: not in a mount namespace of its own" >&2; exit 2; }
  export E2E_SHARE_REEXEC=1
  exec "$(dirname "${BASH_SOURCE[0]}")/../../scripts/in-mount-namespace" bash "$0" "$@"
fi
command -v bindfs >/dev/null || { echo "e2e: bindfs is missing (scripts/install-deps)" >&2; exit 2; }

# Makes the share's folders; the link path ($link, made by lib_pos.sh) is the
# mount point. share_kind: overlay or bindfs.
share_init() {
  share_kind=$1
  share_root=$tmp/share
  share_folder=$share_root/folder
  mkdir -p "$share_folder" "$share_root/work" "$share_root/lower" || fail "cannot make the share's folders"
  share_devices=()
  share_holds=0
  share_mounted=
  pos_folder=$share_folder
  trap share_cleanup EXIT
}

# At the end of the run: the programs end, then every mount goes (the busy
# ones lazily) before lib.sh removes the run's folders.
share_cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  umount -l "$link" "$share_root"/hold-* 2>/dev/null
  cleanup
}

device_of() { stat -c %d "$1" 2>/dev/null; }

# Mounts the share at the link path with a device number of its own. A
# number an earlier mount freed may come back past the placeholders (a FUSE
# mount's number is freed when its daemon lets go, which may be after the
# unmount returned; other programs free numbers too): such a mount is moved
# aside, where it holds the number, and the share is mounted again.
share_mount() {
  local device earlier attempt reused
  [ -z "$share_mounted" ] || fail "the share is mounted already"
  for attempt in 1 2 3 4 5 6 7 8; do
    share_mount_once
    device=$(device_of "$link")
    [ -n "$device" ] && [ "$device" != "$(device_of "$link/..")" ] || fail "nothing is mounted at $link"
    reused=
    for earlier in "${share_devices[@]}"; do [ "$earlier" != "$device" ] || reused=1; done
    if [ -z "$reused" ]; then
      share_devices+=("$device")
      if [ "$share_kind" = overlay ]; then pos_folder=$link; else pos_folder=$share_folder; fi
      return 0
    fi
    share_holds=$((share_holds + 1))
    mkdir -p "$share_root/hold-$share_holds" && mount --move "$link" "$share_root/hold-$share_holds" ||
      fail "cannot move a mount with the earlier device number $device aside"
    share_mounted=
  done
  fail "every mount of the $share_kind share got the device number of an earlier mount"
}

share_mount_once() {
  case $share_kind in
    overlay)
      mount -t overlay overlay \
        -o "lowerdir=$share_root/lower,upperdir=$share_folder,workdir=$share_root/work" "$link" ;;
    bindfs) bindfs "$share_folder" "$link" ;;
    *) false ;;
  esac || fail "cannot mount the $share_kind share at $link"
  share_mounted=1
}

# Unmounts the share (waiting while the terminal has it open a moment) and
# holds the device number it freed.
share_unmount() {
  local device i
  [ -n "$share_mounted" ] || fail "the share is not mounted"
  device=$(device_of "$link")
  for i in $(seq 500); do
    umount "$link" 2>"$tmp/umount.err" && break
    grep -qi busy "$tmp/umount.err" || fail "cannot unmount the share: $(cat "$tmp/umount.err")"
    sleep 0.01
  done
  [ "$(device_of "$link")" != "$device" ] || fail "the share stayed mounted: $(cat "$tmp/umount.err")"
  share_mounted=
  pos_folder=$share_folder
  # The next mount must not get the freed number: a small tmpfs holds it (a
  # number another program freed meanwhile may come first).
  for i in 1 2 3 4 5 6 7 8; do
    share_holds=$((share_holds + 1))
    mkdir -p "$share_root/hold-$share_holds" &&
      mount -t tmpfs -o size=4k placeholder "$share_root/hold-$share_holds" || break
    [ "$(device_of "$share_root/hold-$share_holds")" != "$device" ] || break
  done
}
