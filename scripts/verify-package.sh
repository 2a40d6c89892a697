#!/usr/bin/env bash
# Checks an installed-package round trip on this machine, as a new user of a brand-new Debian
# root would do it: apt install the package, zelvaronix --version, man zelvaronix, the remote
# control client's page, usage and answer when no show listens, the show started from another
# folder under Xvfb finding its start-up picture and icon, and apt remove leaving nothing
# behind. Meant for a fresh root (scripts/check-package.sh runs it there); it installs and
# removes packages. Usage: scripts/verify-package.sh PACKAGE.deb
set -euo pipefail
deb=$(readlink -f "$1")
export DEBIAN_FRONTEND=noninteractive
fail() { echo "verify-package: FAIL: $*" >&2; exit 1; }
step() { echo "verify-package: $*"; }

apt-get update -qq >/dev/null
# What the checks themselves use, installed before the "before" picture of the file system.
apt-get install -y -qq --no-install-recommends man-db xvfb x11-utils >/dev/null

snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/tmp -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache \
    -o -path /var/log -o -path /home -o -path /root \) -prune -o -print | sort
}
snapshot >/tmp/before.txt

step "apt install $(basename "$deb")"
apt-get install -y -qq "$deb" >/tmp/apt-install.log 2>&1 || { cat /tmp/apt-install.log; fail "apt install"; }
dpkg -s zelvaronix | grep -E '^(Version|Depends):'

version=$(zelvaronix --version) || fail "zelvaronix --version exited $?"
step "zelvaronix --version: $version"
case $version in "zelvaronix "*) ;; *) fail "unexpected version text: $version" ;; esac

page=$(MANPAGER=cat MANWIDTH=80 man zelvaronix 2>/tmp/man.err) || fail "man zelvaronix: $(cat /tmp/man.err)"
for heading in NAME SYNOPSIS OPTIONS KEYS FILES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$heading" <<<"$page" || fail "man zelvaronix has no $heading section"
done
MANPAGER=cat man zelvaronix-report >/dev/null 2>&1 || fail "man zelvaronix-report"
MANPAGER=cat man zelvaronix-msg >/dev/null 2>&1 || fail "man zelvaronix-msg"
usage=$(zelvaronix-msg --help) || fail "zelvaronix-msg --help exited $?"
grep -q "^usage: zelvaronix-msg" <<<"$usage" || fail "zelvaronix-msg --help: $usage"
answer=0
zelvaronix-msg /tmp/no-show.sock next 2>/tmp/msg.err || answer=$?
[ $answer -eq 2 ] && grep -q "/tmp/no-show.sock" /tmp/msg.err ||
  fail "zelvaronix-msg without a show: status $answer, $(cat /tmp/msg.err)"
step "zelvaronix-msg: its page, its usage, and status 2 when no show listens"
step "man zelvaronix: $(wc -l <<<"$page") lines, every section there"

# The show from an unrelated folder: the start-up picture and the icon come from the data folder.
display=:57
Xvfb "$display" -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
mkdir -p /tmp/elsewhere /tmp/nothing-to-show
cd /tmp/elsewhere
DISPLAY=$display SDL_AUDIODRIVER=dummy zelvaronix /tmp/nothing-to-show >/tmp/show.out 2>/tmp/show.err &
show=$!
for _ in $(seq 100); do grep -qs '<img file=' imgseq_*.xml && break; sleep 0.1; done
kill -TERM $show
wait $show || fail "the show ended with status $?"
cd /
if grep "Couldn't load" /tmp/show.err; then fail "the installed show missed a file of its own"; fi
grep -q "Transparent pixel of icon" /tmp/show.out || fail "no icon: $(cat /tmp/show.err)"
grep -q '<img file="/usr/share/zelvaronix/00_dscf2602.jpg"' /tmp/elsewhere/imgseq_*.xml ||
  fail "the start-up picture was not shown from the data folder"
step "the show, started in /tmp/elsewhere, showed /usr/share/zelvaronix/00_dscf2602.jpg and set its icon"

step "apt remove zelvaronix"
files=$(dpkg -L zelvaronix)
snapshot >/tmp/installed.txt
apt-get remove -y -qq zelvaronix >/dev/null 2>&1 || fail "apt remove"
snapshot >/tmp/after.txt
left=""
while IFS= read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue # folders that others share (/usr/share/man/man1, ...)
  [ -e "$path" ] && left="$left $path"
done <<<"$files"
[ -z "$left" ] || fail "left behind:$left"
# Nothing that the removal made, and nothing of ours among what is new since before the install
# (the rest is the libraries it pulled in, which apt remove leaves installed, and what their
# own installation made).
made=$(comm -13 /tmp/installed.txt /tmp/after.txt)
[ -z "$made" ] || fail "the removal made:$made"
ours=$(comm -13 /tmp/before.txt /tmp/after.txt | grep -i zelvaronix || true)
[ -z "$ours" ] || fail "left behind: $ours"
gone=$(comm -23 /tmp/installed.txt /tmp/after.txt | wc -l)
step "apt remove took away the $gone paths of the package; the removal made nothing, and nothing named zelvaronix is left"
echo "verify-package: OK"
