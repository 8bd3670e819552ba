#!/usr/bin/env bash
# Installs the packages of dist/ (scripts/package.sh) into a throw-away Debian 12 root and checks them as
# a user would meet them:
#   - apt installs the packages with the dependencies that dh_shlibdeps computed, and nothing else
#     of ours: a library or plug-in that the packages forget is missing there;
#   - the installed ovrano-compare --help, and man ovrano-compare;
#   - the system user that sysusers made, and the enabled unit (systemd-analyze verify);
#   - the installed OvranoDemo run by an ordinary user under Xvfb: the credentials typed and saved at
#     the first run are there at the second, kept in $XDG_CONFIG_HOME/OvranoDemo/config.ini (the
#     program's folder, /usr/bin, is not the user's to write), the key encrypted;
#   - the root booted with systemd (systemd-nspawn, a network of its own): the unit starts
#     ovrano-faced as its user with all its sandboxing, and the installed ovrano-compare, run by an
#     ordinary user, compares the demo photos (scripts/demo-pictures.sh) through it.
# The root is made by debootstrap (minbase) from the Debian mirror that apt uses here, and removed at
# the end; the first checks run in it by chroot. Runs as root (debootstrap, chroot, mounts, nspawn).
#   scripts/test-package.sh [--keep | --reuse ROOT]
# --keep leaves the root in place and says where; --reuse takes such a root again (installing the
# packages anew) instead of making one.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep=false
reuse=""
case "${1:-}" in
--keep) keep=true ;;
--reuse) reuse=${2:?--reuse needs the root that --keep left}; keep=true ;;
"") ;;
*) echo "usage: $0 [--keep | --reuse ROOT]" >&2; exit 2 ;;
esac

# Mounts made for the root live in a mount namespace of their own, so that they go away with the script
# however it ends.
if [ -z "${OVRANO_PKGTEST_NS:-}" ]; then
    exec env OVRANO_PKGTEST_NS=1 unshare --mount --propagation private "$0" "$@"
fi

fail() {
    echo "test-package: FAIL: $*" >&2
    exit 1
}
step() { echo "test-package: $*"; }

shopt -s nullglob
demo_debs=("$here"/dist/ovrano-demo_*.deb)
faced_debs=("$here"/dist/ovrano-faced_*.deb)
models_debs=("$here"/dist/ovrano-faced-models_*.deb)
shopt -u nullglob
[ ${#demo_debs[@]} -eq 1 ] && [ ${#faced_debs[@]} -eq 1 ] && [ ${#models_debs[@]} -eq 1 ] ||
    fail "dist/ must hold one ovrano-demo, one ovrano-faced and one ovrano-faced-models package: run scripts/package.sh"
for tool in debootstrap systemd-nspawn convert; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

# The Debian repositories that apt uses here (main, the release and its updates and security suites).
mapfile -t repos < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' | awk '$2 ~ /^bookworm(-updates|-security)?$/ && $3 == "main"' | sort -u)
mirror=$(printf '%s\n' "${repos[@]}" | awk '$2 == "bookworm" { print $1; exit }')
[ -n "$mirror" ] || fail "apt here knows no bookworm main repository"

if [ -n "$reuse" ]; then
    root=$reuse
else
    root=$(mktemp -d /var/tmp/ovrano-pkgtest.XXXXXX)
fi
# Its users must reach their files.
chmod 755 "$root"
cleanup() {
    umount -R "$root/var/cache/apt/archives" "$root/dev" "$root/proc" 2>/dev/null || true
    if $keep; then
        echo "test-package: the root is kept in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
as_user() { in_root setpriv --reuid=tester --regid=tester --init-groups env HOME=/home/tester USER=tester "$@"; }

started=$SECONDS
if [ -z "$reuse" ]; then
    step "making a Debian 12 root in $root (debootstrap from $mirror)"
    # The host's package cache serves what it already holds; debootstrap adds what it downloads.
    debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$root" "$mirror" \
        >"$root.debootstrap.log" 2>&1 || { tail -20 "$root.debootstrap.log" >&2; fail "debootstrap failed"; }
    rm -f "$root.debootstrap.log"
    printf 'deb %s %s %s\n' $(printf '%s\n' "${repos[@]}") >"$root/etc/apt/sources.list"
fi
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --bind /var/cache/apt/archives "$root/var/cache/apt/archives"
[ -n "$reuse" ] || step "root made in $((SECONDS - started)) s"

step "installing the packages with apt, as the README says"
mkdir -p "$root/tmp/debs"
cp "${demo_debs[0]}" "${faced_debs[0]}" "${models_debs[0]}" "$root/tmp/debs/"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall \
    /tmp/debs/"$(basename "${demo_debs[0]}")" /tmp/debs/"$(basename "${faced_debs[0]}")" \
    /tmp/debs/"$(basename "${models_debs[0]}")" \
    >"$root/tmp/apt.log" 2>&1 || { tail -30 "$root/tmp/apt.log" >&2; fail "apt could not install the packages"; }
# What the test itself needs, beside the packages.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    man-db xvfb xauth xdotool >"$root/tmp/apt-tools.log" 2>&1 ||
    { tail -30 "$root/tmp/apt-tools.log" >&2; fail "apt could not install the test's tools"; }
in_root id tester >/dev/null 2>&1 || in_root useradd --create-home --shell /bin/bash tester
rm -rf "$root/home/tester/.config" "$root/home/tester/.local" "$root/home/tester/pictures"
step "installed in $((SECONDS - started)) s"

step "ovrano-compare --help"
# In the program's own language by default, in English under an English locale.
help=$(in_root ovrano-compare --help) || fail "ovrano-compare --help failed"
grep -q '^用法：ovrano-compare ' <<<"$help" || fail "ovrano-compare --help printed: $help"
help=$(in_root env LANG=en_US.UTF-8 ovrano-compare --help) || fail "ovrano-compare --help failed in English"
grep -q '^Usage: ovrano-compare ' <<<"$help" || fail "ovrano-compare --help printed in English: $help"

step "man ovrano-compare"
page=$(in_root env MANPAGER=cat MANWIDTH=100 man ovrano-compare 2>&1) || fail "man ovrano-compare failed: $page"
grep -q -- '--app-key-stdin' <<<"$page" && grep -q 'EXIT STATUS' <<<"$page" ||
    fail "man ovrano-compare shows no options: $page"
for page in OvranoDemo ovrano-faced; do
    in_root man -w "$page" >/dev/null || fail "no manual page for $page"
done

step "the service's system user and unit"
entry=$(in_root getent passwd ovrano-faced) || fail "sysusers made no user ovrano-faced"
IFS=: read -r _ _ uid gid _ _ shell <<<"$entry"
[ "$uid" -lt 1000 ] && [ "$uid" -ne 0 ] || fail "ovrano-faced is not a system user: $entry"
[ "$shell" = /usr/sbin/nologin ] || fail "ovrano-faced can log in: $entry"
unit=/lib/systemd/system/ovrano-faced.service
[ -L "$root/etc/systemd/system/multi-user.target.wants/ovrano-faced.service" ] ||
    fail "the unit is not enabled"
verify=$(in_root systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verify"
grep -qx 'User=ovrano-faced' "$root$unit" || fail "the unit does not run as ovrano-faced"
exec_start=$(sed -n 's/^ExecStart=//p' "$root$unit")
[ "$exec_start" = '/usr/bin/ovrano-faced $OVRANO_FACED_OPTIONS' ] || fail "unexpected ExecStart: $exec_start"
[ -f "$root/etc/default/ovrano-faced" ] || fail "no /etc/default/ovrano-faced"

step "the installed OvranoDemo as an ordinary user under Xvfb"
cat >"$root/tmp/desktop-run.sh" <<'INNER'
#!/bin/sh
# Starts OvranoDemo, types the credentials given (none: types nothing), presses Enter, which closes the
# dialog and saves them. The second argument names a file for what the key field held.
set -eu
OvranoDemo >"/tmp/desktop-$1.log" 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --class OvranoDemo | head -n 1)
xdotool windowfocus --sync "$window"
sleep 1
if [ "$1" = first ]; then
    xdotool type --delay 20 'pkg-test-id'
    xdotool key Tab
    xdotool type --delay 20 'pkg-test-secret'
fi
xdotool key Return
timeout 30 tail --pid="$pid" -f /dev/null
wait "$pid"
INNER
chmod a+rx "$root/tmp/desktop-run.sh"
for run in first second; do
    as_user xvfb-run -a -s '-screen 0 1024x768x24' /tmp/desktop-run.sh "$run" ||
        fail "the $run run of OvranoDemo failed: $(cat "$root/tmp/desktop-$run.log" 2>/dev/null)"
done
config="$root/home/tester/.config/OvranoDemo/config.ini"
[ ! -e "$root/usr/bin/config.ini" ] || fail "OvranoDemo wrote /usr/bin/config.ini"
[ -f "$config" ] || fail "expected the settings in \$XDG_CONFIG_HOME/OvranoDemo/config.ini" \
    "(~/.config/OvranoDemo/config.ini) when the program's folder is not writable; there is none." \
    "Log: $(cat "$root/tmp/desktop-first.log")"
tr -d '\r' <"$config" | grep -qx 'app_id=pkg-test-id' || fail "config.ini does not keep app_id: $(cat "$config")"
grep -q '^app_key=ovrano-sbx1:' "$config" || fail "config.ini does not keep app_key encrypted: $(cat "$config")"
! grep -q 'pkg-test-secret' "$config" || fail "config.ini holds the key in the clear"
# The second run typed nothing: had it not read the credentials back, closing would have saved empty
# ones.
owner=$(in_root stat -c %U /home/tester/.config/OvranoDemo/config.ini)
[ "$owner" = tester ] || fail "config.ini belongs to $owner"

step "booting the root with systemd (systemd-nspawn): the unit starts ovrano-faced"
# The container has a network of its own (loopback only): the service listens on its default
# 127.0.0.1:8470 there, whatever runs on this machine's. A one-shot unit ordered after the service
# waits until it serves, records who runs it, compares the demo photos through it as an ordinary user
# with the installed ovrano-compare, and powers the container off.
# Not in /tmp: the booted system mounts a fresh one there.
"$here/scripts/demo-pictures.sh" "$root/home/tester/pictures" >/dev/null
chmod -R a+rX "$root/home/tester/pictures"
rm -f "$root"/root/pkgtest.*
cat >"$root/root/pkgtest.sh" <<'INNER'
#!/bin/bash
trap 'systemctl poweroff --no-block' EXIT
for _ in $(seq 1 240); do
    journalctl -b -u ovrano-faced -o cat | grep -q '^ovrano-faced: serving on' && break
    systemctl is-failed -q ovrano-faced && break
    sleep 0.5
done
journalctl -b -u ovrano-faced -o cat >/root/pkgtest.journal
systemctl show -p ActiveState,User,MainPID ovrano-faced >/root/pkgtest.state
pid=$(systemctl show -p MainPID --value ovrano-faced)
ps -o user= -p "$pid" >/root/pkgtest.user || true
for pair in "same-a.jpg same-b.jpg" "same-a.jpg other.jpg"; do
    set -- $pair
    printf 'pkg-test-key\n' | setpriv --reuid=tester --regid=tester --init-groups \
        ovrano-compare --json --app-id pkg-test --app-key-stdin "/home/tester/pictures/$1" "/home/tester/pictures/$2" \
        >>/root/pkgtest.compare 2>&1 || echo "exit $?" >>/root/pkgtest.compare
done
INNER
chmod 700 "$root/root/pkgtest.sh"
cat >"$root/etc/systemd/system/ovrano-pkgtest.service" <<'INNER'
[Unit]
Description=ovrano package test
After=ovrano-faced.service
[Service]
Type=oneshot
ExecStart=/root/pkgtest.sh
[Install]
WantedBy=multi-user.target
INNER
ln -sf /etc/systemd/system/ovrano-pkgtest.service "$root/etc/systemd/system/multi-user.target.wants/"
umount -R "$root/var/cache/apt/archives" "$root/dev" "$root/proc"
timeout 300 systemd-nspawn --quiet --directory="$root" --boot --register=no --keep-unit --private-network \
    >"$root.boot.log" 2>&1 || { tail -30 "$root.boot.log" >&2; fail "the container did not boot and power off"; }
rm -f "$root.boot.log" "$root/etc/systemd/system/multi-user.target.wants/ovrano-pkgtest.service"
[ -f "$root/root/pkgtest.state" ] || fail "the test unit did not run in the container"
grep -qx 'ActiveState=active' "$root/root/pkgtest.state" ||
    fail "ovrano-faced.service is not active: $(cat "$root/root/pkgtest.state" "$root/root/pkgtest.journal")"
[ "$(tr -d ' ' <"$root/root/pkgtest.user")" = ovrano-faced ] ||
    fail "ovrano-faced runs as $(cat "$root/root/pkgtest.user"), not as ovrano-faced"
grep -q '^ovrano-faced: serving on 127.0.0.1:8470 ' "$root/root/pkgtest.journal" ||
    fail "ovrano-faced does not serve: $(cat "$root/root/pkgtest.journal")"
! grep -q 'HOG detector alone' "$root/root/pkgtest.journal" ||
    fail "ovrano-faced started without its SSD weights: $(cat "$root/root/pkgtest.journal")"
mapfile -t replies <"$root/root/pkgtest.compare"
similarity() { sed -n 's/^{"similarity":\([0-9.]*\)}$/\1/p' <<<"$1"; }
[ ${#replies[@]} -eq 2 ] && [ -n "$(similarity "${replies[0]}")" ] && [ -n "$(similarity "${replies[1]}")" ] ||
    fail "unexpected comparison replies: $(cat "$root/root/pkgtest.compare")"
awk -v s="$(similarity "${replies[0]}")" -v o="$(similarity "${replies[1]}")" 'BEGIN { exit !(s >= 80 && o < 80) }' ||
    fail "one person ${replies[0]}, two people ${replies[1]}: expected >= 80 and < 80"
echo "  $(grep -m 1 "^ovrano-faced: serving on" "$root/root/pkgtest.journal")"
echo "  one person: ${replies[0]}; two people: ${replies[1]}"

step "passed in $((SECONDS - started)) s"
