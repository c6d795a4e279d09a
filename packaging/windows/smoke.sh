#!/usr/bin/env bash
# Smoke test of the Windows edition under Wine, against simulated readers on
# pseudo-terminals: the installer installs silently; the installed
# quar-zt-cli.exe identifies, reads the clock, changes the password and
# uploads with the very exchanges of the Linux build and the same file; the
# window identifies the reader; the demo identifies its simulated reader
# inside the process, through no COM port; Ctrl+C mid-upload leaves whole lines;
# watch --once collects a docked reader; an install removes an earlier
# version's logon start of the watch; the silent uninstall, waited for as the
# guide says, leaves nothing; installed with /S /SERVICE, the service collects
# the reader its settings name, an upgrade with every file changed replaces
# every file and starts it again, and an uninstall while it runs leaves only
# the records and the password file, each exit code checked. On the way:
# the installed SQLite driver stores and reads back records through the
# record store (a probe of the build's own), and the installer's /LATENCY=2
# lowers a planted FTDI adapter's latency timer, and only with it. Also:
# every installed program and the installer show the program's icon, version
# and manifest, Installed apps shows its size and publisher, and the links of
# the installed HTML pages all lead somewhere. Writes its figures (line efficiency, CPU
# while waiting), beside the Linux build's, to build-win64/smoke-report.txt;
# figures are reported, never asserted: a busy machine must not fail it.
#   packaging/windows/smoke.sh      after ./build-windows and ./test
#
# Wine links every COM port to one of the machine's serial devices when a
# prefix starts, and opens /dev/ttyS<n-1> for a COMn that has no link. So
# every Wine process runs in a mount namespace of its own in which each of
# those devices is /dev/null, checked before Wine starts; the prefix maps
# COM1 to COM4 to nothing and COM5 up to the simulated readers, and every COM
# link is checked before each program runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$root/build-win64"
linux="$root/build"

if [ -z "${QUAR_SMOKE_NAMESPACE:-}" ]; then
    source "$here/deps.sh"
    quar_install_missing "${quar_windows_packages[@]}" "${quar_smoke_packages[@]}"
    # The Linux build the Windows one is held against, configured as ./test does
    # (QUAR_JOBS jobs, every core otherwise).
    quar_set_jobs
    cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$linux" --target quar-zt-sim quar-zt-cli -j"$QUAR_JOBS" >/dev/null
    export QUAR_SMOKE_NAMESPACE=1
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --mount --propagation private "$0" "$@"
    fi
    exec unshare --user --map-root-user --mount --propagation private "$0" "$@"
fi

fail() {
    echo "smoke: FAILED: $*" >&2
    exit 1
}
note() { echo "smoke: $*" >&2; }

version="$(sed -n 's/^project(quar-zt VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
setup="$out/quar-zt-$version-win64-setup.exe"
[ -f "$setup" ] || fail "no installer at $setup: run ./build-windows first"
sim="$linux/sim/tool/quar-zt-sim"
lcli="$linux/cli/quar-zt-cli"

# Cover every serial device of the machine, then make sure each one is.
shopt -s nullglob
serial_devices=(/dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/rfcomm*)
for dev in "${serial_devices[@]}"; do
    mount --bind /dev/null "$dev" || fail "could not cover $dev"
done
for dev in "${serial_devices[@]}"; do
    [ "$(stat -L -c '%t:%T' "$dev")" = "1:3" ] || fail "$dev is still a serial device"
done
note "${#serial_devices[@]} serial devices covered by /dev/null"

scratch="$(mktemp -d /tmp/quar-zt-smoke.XXXXXX)"
pids=()
cleanup() {
    set +e
    WINEPREFIX="$scratch/prefix" wineserver -k >/dev/null 2>&1
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "${QUAR_SMOKE_KEEP:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT

export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_CACHE_HOME="$scratch/home/.cache"
export TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$HOME" "$scratch/win" "$scratch/lin"
unset DISPLAY

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1 start=$SECONDS
    shift
    until "$@"; do
        [ $((SECONDS - start)) -lt "$limit" ] || return 1
        sleep 0.1
    done
}
has_line() { [ -s "$1" ] && [ "$(wc -l <"$1")" -ge "${2:-1}" ]; }

# start_sim NAME OPTIONS...: one simulated reader; its device in $NAME_dev.
declare -A sim_pid sim_dev
start_sim() {
    local name=$1
    shift
    "$sim" --log "$scratch/$name.log" "$@" >"$scratch/$name.dev" &
    sim_pid[$name]=$!
    pids+=($!)
    wait_for 30 has_line "$scratch/$name.dev" || fail "simulated reader $name did not start"
    sim_dev[$name]="$(head -n1 "$scratch/$name.dev")"
}
stop_sim() {
    kill -TERM "${sim_pid[$1]}"
    wait "${sim_pid[$1]}" || true
}
# The commands a reader received, without its device: one per line.
frames() { grep -v '^line ' "$scratch/$1.log" | cut -d' ' -f2-; }
# line_use NAME: "bytes elapsed_ms" of the reader's line, first to last byte.
line_use() {
    sed -n 's/^line .* first_ms=\([0-9]*\) last_ms=\([0-9]*\) host_bytes=\([0-9]*\) reader_bytes=\([0-9]*\)$/\3 \4 \1 \2/p' \
        "$scratch/$1.log" | awk '{print $1 + $2, $4 - $3}'
}
# An efficiency: the time the bytes need at 9600 baud (10 bits each) over the
# time the line was in use.
efficiency() { awk -v b="$1" -v ms="$2" 'BEGIN {printf "%.3f", b * 10 / 9.6 / ms}'; }

# Simulated readers: each Windows run has a twin of the same options for the
# Linux build.
start_sim window --unpaced --records 3 --record-length 12
start_sim wcmd --unpaced --records 5 --record-length 12
start_sim lcmd --unpaced --records 5 --record-length 12
start_sim wspeed --records 200 --record-length 40
start_sim lspeed --records 200 --record-length 40
start_sim wquick --records 40 --record-length 40
start_sim lquick --records 40 --record-length 40
start_sim wslow --records 40 --record-length 40 --reply-gap 240
start_sim lslow --records 40 --record-length 40 --reply-gap 240
start_sim wterm --records 300 --record-length 40
start_sim lterm --unpaced --records 300 --record-length 40
start_sim wsvc --unpaced --records 20 --record-length 12
start_sim wdb --unpaced --records 5 --record-length 12
start_sim ldb --unpaced --records 5 --record-length 12
declare -A com=([com5]=window [com6]=wcmd [com7]=wspeed [com8]=wslow [com9]=wterm [com10]=wquick
    [com11]=wsvc [com12]=wdb)

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$scratch/display" 2>/dev/null &
pids+=($!)
wait_for 30 has_line "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$scratch/display")"

note "making a fresh Wine prefix"
wineboot -i >/dev/null 2>&1 || true
for n in 1 2 3 4; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d '' /f >/dev/null 2>&1
done
for link in "${!com[@]}"; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "${link^^}" /t REG_SZ /d "${sim_dev[${com[$link]}]}" /f \
        >/dev/null 2>&1
done
wineserver -k || true
wineserver -w
# One server for the whole test: the COM links are made again at each start.
wineserver -p 2>"$scratch/wineserver.log"
# What the services Wine starts say goes here.
wineboot >"$scratch/wineboot.log" 2>&1 || true
for link in "$WINEPREFIX"/dosdevices/com*; do
    name="$(basename "$link")"
    [ -n "${com[$name]:-}" ] || rm -f "$link"
done
check_ports() {
    local link name
    for link in "$WINEPREFIX"/dosdevices/com*; do
        name="$(basename "$link")"
        [ -n "${com[$name]:-}" ] || fail "Wine made $name -> $(readlink "$link")"
        [ "$(readlink "$link")" = "${sim_dev[${com[$name]}]}" ] ||
            fail "$name leads to $(readlink "$link"), not to reader ${com[$name]}"
    done
    for name in "${!com[@]}"; do
        [ -L "$WINEPREFIX/dosdevices/$name" ] || fail "$name is missing"
    done
}
check_ports
note "COM5 to COM11 lead to simulated readers, no other COM port exists"

# Two FTDI adapters as Windows keeps them, for the installer's latency
# option: one at the driver's default 16 ms, one an administrator set to 1.
ftdi='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS'
ftdi_default="$ftdi\VID_0403+PID_6001+QZ000016A\0000\Device Parameters"
ftdi_low="$ftdi\VID_0403+PID_6015+QZ000001A\0000\Device Parameters"
plant_ftdi() {
    wine reg add "$1" /v PortName /t REG_SZ /d "$2" /f >/dev/null 2>&1 &&
        wine reg add "$1" /v LatencyTimer /t REG_DWORD /d "$3" /f >/dev/null 2>&1 ||
        fail "could not plant the FTDI adapter's key $1"
}
plant_ftdi "$ftdi_default" COM20 16
plant_ftdi "$ftdi_low" COM21 1
# Every value under FTDIBUS, as reg prints them.
ftdi_values() { wine reg query "$ftdi" /s 2>/dev/null | tr -d '\r' | grep -E '^ +[A-Za-z]' | sort; }
# latency KEY: the adapter's LatencyTimer in ms.
latency() {
    local hex
    hex="$(wine reg query "$1" /v LatencyTimer 2>/dev/null | tr -d '\r' | awk '$1 == "LatencyTimer" {print $3}')"
    [ -n "$hex" ] && echo $((hex))
}
ftdi_before="$(ftdi_values)"
[ "$(latency "$ftdi_default")" = 16 ] && [ "$(latency "$ftdi_low")" = 1 ] ||
    fail "the planted FTDI keys read $(latency "$ftdi_default") and $(latency "$ftdi_low")"

note "installing silently"
check_ports
wine "$setup" /S >/dev/null 2>&1 || true
instdir="$WINEPREFIX/drive_c/Program Files/QUAR ZT"
wait_for 60 test -f "$instdir/uninstall.exe" || fail "the installer installed nothing"
for f in quar-zt.exe quar-zt-demo.exe quar-zt-cli.exe Qt6Core.dll Qt6Sql.dll platforms/qwindows.dll \
    sqldrivers/qsqlite.dll docs/USER_GUIDE.html; do
    [ -f "$instdir/$f" ] || fail "$f was not installed"
done
[ "$(ftdi_values)" = "$ftdi_before" ] || fail "an install without /LATENCY=2 changed the FTDI adapters' keys:
$(diff <(echo "$ftdi_before") <(ftdi_values))"
note "installed; the FTDI adapters' latency timers untouched (16 and 1 ms)"

# The installed folder's Qt SQL and its SQLite driver, through the record
# store; a probe of the build's own, removed again before the uninstall.
note "the record store on the installed SQLite driver"
probe="$out/build/packaging/windows/quar-zt-store-probe.exe"
[ -f "$probe" ] || fail "no $probe: run ./build-windows first"
cp "$probe" "$instdir/"
check_ports
st=0
(cd "$scratch/win" && wine "$instdir/quar-zt-store-probe.exe" records.db 'postgresql://localhost/quar') \
    >"$scratch/probe.out" 2>&1 </dev/null || st=$?
rm -f "$instdir/quar-zt-store-probe.exe"
tr -d '\r' <"$scratch/probe.out" >"$scratch/probe.txt"
[ "$st" -eq 0 ] || fail "the store probe exited $st: $(cat "$scratch/probe.txt")"
grep -qx 'drivers: .*QSQLITE.*' "$scratch/probe.txt" || fail "Qt SQL finds no SQLite driver: $(cat "$scratch/probe.txt")"
grep -qx 'sqlite: 2 records committed and read back exactly' "$scratch/probe.txt" ||
    fail "the SQLite store: $(cat "$scratch/probe.txt")"
[ -s "$scratch/win/records.db" ] || fail "the SQLite database was not written"
postgres_says="$(sed -n 's/^postgresql: //p' "$scratch/probe.txt")"
grep -q 'PostgreSQL' <<<"$postgres_says" && ! grep -q 'libqt6sql6' <<<"$postgres_says" ||
    fail "a PostgreSQL target on Windows is answered with '$postgres_says'"
note "SQLite: driver loaded, 2 records with NUL, CR, LF, quotes and high bytes stored and read back"
note "PostgreSQL: $postgres_says"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUAR ZT'
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no entry in the list of installed programs"
events='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\QUAR ZT'
wine reg query "$events" /v EventMessageFile >/dev/null 2>&1 || fail "the event log source is not registered"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/QUAR ZT"
[ -f "$menu/QUAR ZT.lnk" ] && [ -f "$menu/QUAR ZT user guide.lnk" ] || fail "no Start-menu entries"
[ -f "$menu/QUAR ZT demo (simulated readers).lnk" ] || fail "no Start-menu entry for the demo"
# The watch at logon is chosen, never a default.
watch_links() { find "$WINEPREFIX/drive_c/users" -ipath '*/Startup/QUAR ZT watch.lnk' 2>/dev/null; }
[ -z "$(watch_links)" ] || fail "a silent install started the watch at logon unasked"
unzip -l "$out/quar-zt-$version-win64.zip" | grep "quar-zt-$version/quar-zt-demo.exe\$" >/dev/null ||
    fail "the zip holds no quar-zt-demo.exe"
wcli="$instdir/quar-zt-cli.exe"

note "what Explorer and Installed apps show: icons, versions, manifests, size, publisher"
icon="$root/packaging/windows/quar-zt.ico"
"$here/check_resources.py" --icon "$icon" --version "$version" --product "QUAR ZT utility" --manifest \
    "$instdir/quar-zt.exe" "$instdir/quar-zt-demo.exe" "$instdir/quar-zt-cli.exe" ||
    fail "the installed programs do not carry their icon, version information and manifest"
"$here/check_resources.py" --icon "$icon" --version "$version" --product "QUAR ZT utility" "$setup" ||
    fail "the installer does not carry the program's icon and version information"
"$here/check_resources.py" --icon "$icon" "$instdir/uninstall.exe" || fail "the uninstaller does not carry the program's icon"
# reg_value NAME: a value of the entry in Installed apps, as reg prints it.
reg_value() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v n="$1" '$1 == n {$1 = ""; $2 = ""; sub(/^ +/, ""); print}'
}
[ "$(reg_value Publisher)" = "QUAR ZT developers" ] || fail "Installed apps names the publisher '$(reg_value Publisher)'"
[ "$(reg_value DisplayIcon)" = 'C:\Program Files\QUAR ZT\quar-zt.exe,0' ] ||
    fail "Installed apps takes its icon from '$(reg_value DisplayIcon)'"
# In whole KiB, the bytes of the folder's files as installed.
estimated=$(($(reg_value EstimatedSize)))
installed="$(find "$instdir" -type f -printf '%s\n' | awk '{s += $1} END {printf "%d\n", s / 1024}')"
[ "$estimated" -eq "$installed" ] ||
    fail "Installed apps gives the size as $estimated KiB, the folder holds $installed KiB"
note "icons, versions and manifests as built; Installed apps: $estimated KiB, the publisher, the icon"

note "the installed pages' links"
links="$root/scripts/check_doc_links.py"
[ -f "$links" ] || fail "$links is missing, so the installed pages' links cannot be checked"
pages=("$instdir"/*.html "$instdir"/docs/*.html)
[ ${#pages[@]} -gt 0 ] || fail "no HTML page was installed"
/usr/bin/python3 "$links" "${pages[@]}" || fail "links in the installed pages lead nowhere (above)"
note "every link of ${#pages[@]} pages leads to a file and an anchor that exist"

# Runs the installed command line in the scratch folder of the Windows runs.
# Wine hands a console program's output through unchanged but for CRLF.
win() {
    check_ports
    (cd "$scratch/win" && wine "$wcli" "$@")
}
lin() { (cd "$scratch/lin" && "$lcli" "$@"); }
# The clock moves between two runs.
masked() { sed -E '/^Reader (clock|minus PC)/s/[0-9-]+/N/g'; }
# Run both, same exit status and the same output but for the device's name.
both() {
    local wport=$1 lport=$2
    shift 2
    local ws=0 ls=0
    win --port "$wport" "$@" >"$scratch/w.out" 2>&1 </dev/null || ws=$?
    lin --port "$lport" "$@" >"$scratch/l.out" 2>&1 </dev/null || ls=$?
    [ "$ws" = "$ls" ] || fail "$* exits $ws on Windows, $ls on Linux: $(cat "$scratch/w.out")"
    diff <(tr -d '\r' <"$scratch/w.out" | sed -e 's|\\\\\.\\'"$wport"'|DEV|g' -e "s|$wport|DEV|g" | masked) \
        <(sed "s|$lport|DEV|g" "$scratch/l.out" | masked) >&2 || fail "$* says something else on Windows"
    return "$ws"
}

note "command line: ports, identify, clock, password, upload"
win ports </dev/null | tr -d '\r' | grep -x COM5 >/dev/null || fail "ports does not list COM5"
both COM6 "${sim_dev[lcmd]}" identify || fail "identify failed"
both COM6 "${sim_dev[lcmd]}" --json identify || fail "identify --json failed"
both COM6 "${sim_dev[lcmd]}" clock || fail "clock failed"
printf '\nqz7\n' >"$scratch/win/set.txt"
printf 'qz7\n\n' >"$scratch/win/unset.txt"
cp "$scratch/win/set.txt" "$scratch/win/unset.txt" "$scratch/lin/"
both COM6 "${sim_dev[lcmd]}" --password-file set.txt password || fail "setting a password failed"
both COM6 "${sim_dev[lcmd]}" identify || fail "identify of the protected reader failed"
both COM6 "${sim_dev[lcmd]}" --password-file unset.txt password || fail "removing the password failed"
both COM6 "${sim_dev[lcmd]}" upload records.txt || fail "upload failed"
cmp "$scratch/win/records.txt" "$scratch/lin/records.txt" || fail "the uploaded files differ"
[ "$(wc -l <"$scratch/win/records.txt")" -eq 5 ] || fail "the upload file does not hold 5 lines"
# An existing file and a reader that is not there: refused, the file kept.
cp "$scratch/win/records.txt" "$scratch/records.before"
st=0
win --port COM30 upload records.txt >/dev/null 2>&1 || st=$?
[ "$st" -ne 0 ] || fail "an upload from a port that does not exist reported success"
cmp "$scratch/win/records.txt" "$scratch/records.before" || fail "a failed upload changed the file"

# The record store through the commands themselves: a reader that keeps its
# records gives nothing new the second time, the clear comes after the
# commit, and records hands back what was stored, as on Linux.
note "record store: collect --into an SQLite file, twice, then with --clear; records out of it"
for side in win lin; do
    port=COM12
    [ "$side" = lin ] && port="${sim_dev[ldb]}"
    for pass in first again cleared; do
        extra=()
        [ "$pass" = cleared ] && extra=(--clear)
        st=0
        "$side" --port "$port" collect --into records.sqlite "${extra[@]}" >"$scratch/db.out" 2>&1 </dev/null || st=$?
        [ "$st" -eq 0 ] || fail "$side: collect --into ($pass) exited $st: $(cat "$scratch/db.out")"
        want="stored 5 new in records.sqlite"
        [ "$pass" = first ] || want="stored 0 new in records.sqlite"
        tr -d '\r' <"$scratch/db.out" | grep -qF "$want" || fail "$side: collect --into ($pass) did not say '$want': $(cat "$scratch/db.out")"
    done
    tr -d '\r' <"$scratch/db.out" | grep -qF "cleared" || fail "$side: collect --into --clear did not clear: $(cat "$scratch/db.out")"
    "$side" records --into records.sqlite --to stored.txt >"$scratch/db.out" 2>&1 </dev/null ||
        fail "$side: records failed: $(cat "$scratch/db.out")"
    "$side" records --into records.sqlite --collections --format csv >"$scratch/$side-collections.csv" 2>&1 </dev/null ||
        fail "$side: records --collections failed: $(cat "$scratch/$side-collections.csv")"
    [ "$(tr -d '\r' <"$scratch/$side-collections.csv" | grep -c ',"done",')" -eq 3 ] ||
        fail "$side: records --collections does not list 3 collections done: $(cat "$scratch/$side-collections.csv")"
done
cmp "$scratch/win/stored.txt" "$scratch/lin/stored.txt" || fail "records gives other bytes on Windows"
[ "$(wc -l <"$scratch/win/stored.txt")" -eq 5 ] || fail "records does not give the 5 records stored"
note "record store: 5 records stored once, cleared after the commit, handed back exactly as on Linux"
# A name Windows keeps for a device is refused before any port is opened.
st=0
win --port COM30 upload con.txt >"$scratch/w.out" 2>&1 </dev/null || st=$?
[ "$st" -ne 0 ] && grep -q 'could not be created' "$scratch/w.out" ||
    fail "upload into con.txt was not refused as a file: $(cat "$scratch/w.out")"
stop_sim wcmd
stop_sim lcmd
diff <(frames wcmd) <(frames lcmd) >&2 || fail "the Windows build's exchanges differ from Linux's"
[ "$(frames wcmd | head -n3 | tr '\n' ' ')" = 'V\r V\r p\r ' ] || fail "identify did not send V, V, p"
note "command line: $(frames wcmd | wc -l) frames exactly as on Linux; upload file identical"

note "the window identifies the reader on COM5"
appdata="$(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' ! -path '*/Public/*' | head -n1)"
[ -n "$appdata" ] || fail "no AppData folder in the prefix"
mkdir -p "$appdata/quar-zt"
printf '[ports]\r\ncom1=COM5\r\n' >"$appdata/quar-zt/quar-zt.ini"
check_ports
(cd "$scratch/win" && exec wine "$instdir/quar-zt.exe") >/dev/null 2>&1 &
gui=$!
pids+=($gui)
wid="$(timeout 90 xdotool search --sync --onlyvisible --name 'QUAR ZT UTILITY' | head -n1)" ||
    fail "the window did not show"
[ -n "$wid" ] || fail "the window did not show"
# Focus starts on port 1's option; Tab reaches the identification button.
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key --window "$wid" --delay 200 Tab space
window_identified() { [ "$(frames window | tr '\n' ' ')" = 'V\r V\r p\r ' ]; }
wait_for 30 window_identified || fail "the window sent: $(frames window | tr '\n' ' ')"
xdotool windowclose "$wid" 2>/dev/null || true
kill "$gui" 2>/dev/null || true
wait "$gui" 2>/dev/null || true
note "the window sent V, V, p on COM5"

# The demo's readers run inside the process, on no COM port: its --log says
# what the reader on Comm Port 1 (SIM1) received, as quar-zt-sim's does.
note "the demo identifies its simulated reader on Comm Port 1"
check_ports
(cd "$scratch/win" && exec wine "$instdir/quar-zt-demo.exe" --log demo.log) >/dev/null 2>&1 &
demo=$!
pids+=($demo)
wid="$(timeout 90 xdotool search --sync --onlyvisible --name 'QUAR ZT - demo, simulated readers' | head -n1)" ||
    fail "the demo's window did not show"
[ -n "$wid" ] || fail "the demo's window did not show"
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
xdotool key --window "$wid" --delay 200 Tab space
demo_commands() { grep -v '^line ' "$scratch/win/demo.log" 2>/dev/null | tr '\n' ' '; }
demo_identified() { [ "$(demo_commands)" = 'SIM1 V\r SIM1 V\r SIM1 p\r ' ]; }
wait_for 30 demo_identified || fail "the demo's readers received: $(demo_commands)"
xdotool windowclose "$wid" 2>/dev/null || true
kill "$demo" 2>/dev/null || true
wait "$demo" 2>/dev/null || true
check_ports
note "the demo's reader SIM1 received V, V, p inside the process"

note "Ctrl+C in the middle of an upload"
check_ports
(cd "$scratch/win" && exec wine "$wcli" --port COM9 upload cut.txt) >"$scratch/cut.out" 2>&1 </dev/null &
cut=$!
partial_lines() {
    local f
    for f in "$scratch"/win/.cut.txt.*; do
        [ "$(tr -cd '\n' <"$f" | wc -c)" -ge 5 ] && return 0
    done
    return 1
}
wait_for 60 partial_lines || fail "the upload to be cut never started: $(cat "$scratch/cut.out")"
kill -INT "$cut"
st=0
wait "$cut" || st=$?
[ "$st" -eq 130 ] || fail "Ctrl+C ended the upload with $st, not 130: $(cat "$scratch/cut.out")"
lin --port "${sim_dev[lterm]}" upload whole.txt >/dev/null
[ -s "$scratch/win/cut.txt" ] || fail "the records received before Ctrl+C were lost"
size="$(stat -c %s "$scratch/win/cut.txt")"
cmp -n "$size" "$scratch/win/cut.txt" "$scratch/lin/whole.txt" || fail "the cut file is not the records received"
[ "$(tail -c1 "$scratch/win/cut.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "the cut file ends in half a line"
win --port COM9 identify >/dev/null 2>&1 </dev/null || fail "the port could not be opened after Ctrl+C"
note "Ctrl+C: exit 130, $(wc -l <"$scratch/win/cut.txt") whole lines kept, the port free again"

note "watch --once collects the reader on COM9"
mkdir -p "$scratch/win/watched"
st=0
win watch --once --port COM9 --out watched --json >"$scratch/watch.out" 2>&1 </dev/null || st=$?
[ "$st" -eq 0 ] || fail "watch --once exited $st: $(cat "$scratch/watch.out")"
tr -d '\r' <"$scratch/watch.out" | grep '"event":"collected"' | grep '"records":300' >/dev/null ||
    fail "watch --once reported no collection of 300 records: $(cat "$scratch/watch.out")"
[ "$(cat "$scratch"/win/watched/*.txt | wc -l)" -eq 300 ] || fail "watch --once did not write 300 lines"
note "watch --once: docked, 300 records collected, exit 0"

# Figures: the line's use, and CPU while a slow reader takes 240 ms a reply.
server_pid="$(for p in $(pgrep wineserver); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -x "WINEPREFIX=$WINEPREFIX" >/dev/null && echo "$p"
done | head -n1)"
[ -n "$server_pid" ] || fail "the Wine server of the prefix is not running"

note "figures: line efficiency, 200 records of 40 characters at 9600 baud"
# How busy the machine was: the goals differ for an idle and a busy one.
load="$(cut -d' ' -f1 /proc/loadavg)"
check_ports
win --port COM7 upload speed.txt >/dev/null 2>&1 </dev/null || fail "the upload for the line figure failed"
lin --port "${sim_dev[lspeed]}" upload speed.txt >/dev/null 2>&1 </dev/null ||
    fail "the Linux upload for the line figure failed"
cmp "$scratch/win/speed.txt" "$scratch/lin/speed.txt" || fail "the 200-record files differ"
stop_sim wspeed
stop_sim lspeed
read -r wb wms < <(line_use wspeed)
read -r lb lms < <(line_use lspeed)
weff="$(efficiency "$wb" "$wms")"
leff="$(efficiency "$lb" "$lms")"

note "figures: CPU while a reader takes 240 ms to finish each reply"
# What waiting costs, apart from what each character costs: the same 40
# records uploaded from a reader that pauses 240 ms in every reply and from
# one that does not; the extra CPU time over the extra time. Each is taken
# while records 3 to 30 come (start-up and the end left out), from the
# kernel's nanosecond count of every thread of the process and, under Wine,
# of the Wine server, which takes part in every wait.
cpu_ns() {
    local pid
    for pid in "$@"; do cat "/proc/$pid/task/"*/schedstat 2>/dev/null; done | awk '{s += $1} END {printf "%.0f\n", s}'
}
records_in() { cat "$1"/.up.txt.*.part 2>/dev/null | tr -cd '\n' | wc -c; }
# sample FOLDER PID...: "cpu_seconds wall_seconds first_pid_cpu_seconds" while
# records 3 to 30 come.
sample() {
    local folder=$1 t0 t1 c0 c1 p0 p1
    shift
    wait_for 60 eval '[ "$(records_in "$folder")" -ge 3 ]' || return 1
    t0="$(date +%s%N)" c0="$(cpu_ns "$@")" p0="$(cpu_ns "$1")"
    wait_for 60 eval '[ "$(records_in "$folder")" -ge 30 ]' || return 1
    t1="$(date +%s%N)" c1="$(cpu_ns "$@")" p1="$(cpu_ns "$1")"
    awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) -v p=$((p1 - p0)) \
        'BEGIN {printf "%.3f %.3f %.3f\n", c / 1e9, t / 1e9, p / 1e9}'
}
# upload_sampled win|lin PORT: an upload into up.txt, sampled; its file is
# kept as NAME.txt.
upload_sampled() {
    local side=$1 port=$2 name=$3 pid figures
    rm -f "$scratch/$side/up.txt"
    if [ "$side" = win ]; then
        check_ports
        (cd "$scratch/win" && exec wine "$wcli" --port "$port" upload up.txt) >/dev/null 2>&1 </dev/null &
        pid=$!
        figures="$(sample "$scratch/win" "$pid" "$server_pid")" || fail "the upload from $port stalled"
    else
        (cd "$scratch/lin" && exec "$lcli" --port "$port" upload up.txt) >/dev/null 2>&1 </dev/null &
        pid=$!
        figures="$(sample "$scratch/lin" "$pid")" || fail "the Linux upload from $port stalled"
    fi
    wait "$pid" || fail "the upload from $port failed"
    mv "$scratch/$side/up.txt" "$scratch/$side/$name.txt"
    echo "$figures"
}
figures="$(upload_sampled win COM10 quick)"
read -r wqc wqt wqp <<<"$figures"
figures="$(upload_sampled win COM8 slow)"
read -r wsc wst _ <<<"$figures"
figures="$(upload_sampled lin "${sim_dev[lquick]}" quick)"
read -r lqc lqt _ <<<"$figures"
figures="$(upload_sampled lin "${sim_dev[lslow]}" slow)"
read -r lsc lst _ <<<"$figures"
for f in quick slow; do
    cmp "$scratch/win/$f.txt" "$scratch/lin/$f.txt" || fail "the $f files differ"
done
waiting_share() { awk -v sc="$1" -v st="$2" -v qc="$3" -v qt="$4" 'BEGIN {printf "%.2f", 100 * (sc - qc) / (st - qt)}'; }
run_share() { awk -v c="$1" -v t="$2" 'BEGIN {printf "%.1f", 100 * c / t}'; }
wshare="$(waiting_share "$wsc" "$wst" "$wqc" "$wqt")"
lshare="$(waiting_share "$lsc" "$lst" "$lqc" "$lqt")"

# run_setup EXE ARGUMENTS...: an installer waited for, its exit code returned.
run_setup() {
    local exe=$1
    shift
    find "$WINEPREFIX/drive_c" -name 'QUAR ZT setup.log' -delete 2>/dev/null || true
    printf '%s\r\n' '@echo off' "start \"\" /wait \"Z:$(printf '%s' "$exe" | tr / '\\')\" $*" \
        'exit /b %ERRORLEVEL%' >"$scratch/setup.cmd"
    check_ports
    (cd "$scratch" && wine cmd /c setup.cmd) >"$scratch/setup.out" 2>&1 </dev/null
}
# Why a silent run of the installer failed, as it logs it.
setup_log() {
    find "$WINEPREFIX/drive_c" -name 'QUAR ZT setup.log' -exec cat {} + 2>/dev/null | tr -d '\r' | tail -n 3
}
# What the installer's helper says of the service and the running programs.
stopper="$out/build/packaging/windows/quar-zt-stop.exe"
stopper_says() {
    check_ports
    wine "$stopper" "$service" 'C:\Program Files\QUAR ZT' 5 2>&1 </dev/null | tr -d '\r' || true
}
service=quar-zt-watch
service_state() { wine sc query "$service" 2>/dev/null | tr -d '\r' | awk '$1 == "STATE" {print $4}'; }
running() { [ "$(service_state)" = RUNNING ]; }
progdata="$WINEPREFIX/drive_c/ProgramData/QUAR ZT"
service_log() { tr -d '\r' <"$progdata/service.log" 2>/dev/null | tail -n 5; }
# Earlier versions started the watch from the Startup folder: an upgrade
# takes that away.
note "installing again over an earlier version's logon start of the watch"
# Wine's name for it is StartUp; Linux tells the cases apart.
programs="$appdata/Microsoft/Windows/Start Menu/Programs"
startup="$(find "$programs" -maxdepth 1 -type d -iname startup | head -n1)"
[ -n "$startup" ] || startup="$programs/StartUp"
mkdir -p "$startup"
: >"$startup/QUAR ZT watch.lnk"
# A latency timer other than 2 is refused before anything is touched.
st=0
run_setup "$setup" /S /LATENCY=5 || st=$?
[ "$st" -eq 2 ] || fail "/LATENCY=5 exited $st, not 2"
[ "$(ftdi_values)" = "$ftdi_before" ] || fail "/LATENCY=5 changed the FTDI adapters' keys"
[ -f "$startup/QUAR ZT watch.lnk" ] || fail "a refused /LATENCY=5 went on to install"
# With the latency option this time: 16 becomes 2, 1 stays, nothing else.
st=0
run_setup "$setup" /S /LATENCY=2 || st=$?
[ "$st" -eq 0 ] || fail "the upgrade exited $st: $(cat "$scratch/setup.out"); the installer says: $(setup_log); the helper says now: $(stopper_says)"
[ -z "$(watch_links)" ] || fail "the upgrade left the watch starting at logon"
[ "$(latency "$ftdi_default")" = 2 ] || fail "/LATENCY=2 left the 16 ms adapter at $(latency "$ftdi_default") ms"
[ "$(latency "$ftdi_low")" = 1 ] || fail "/LATENCY=2 raised the 1 ms adapter to $(latency "$ftdi_low") ms"
ftdi_expected="$(sed 's/^\( *LatencyTimer *REG_DWORD *\)0x10$/\10x2/' <<<"$ftdi_before")"
[ "$(ftdi_values)" = "$ftdi_expected" ] || fail "/LATENCY=2 wrote more than the one timer:
$(diff <(echo "$ftdi_expected") <(ftdi_values))"
note "/LATENCY=2: the 16 ms adapter now 2 ms, the 1 ms one left, nothing else written; /LATENCY=5 refused"

# Windows' own words: the help names COM ports and Ctrl+Break's 149, never
# /dev or SIGHUP; a folder given with forward slashes comes out with
# backslashes in the report and its JSON; an empty probe points to
# --include-built-in (Wine's COM ports are not USB adapters).
note "Windows texts: help, paths with backslashes, the probe's hint"
win --help </dev/null >"$scratch/help.out" 2>&1 || fail "--help failed: $(cat "$scratch/help.out")"
tr -d '\r' <"$scratch/help.out" >"$scratch/help.txt"
for w in 'COM3' '149 Ctrl+Break' '130  Ctrl+C'; do
    grep -qF -- "$w" "$scratch/help.txt" || fail "--help does not say $w"
done
! grep -qE '/dev/|SIGHUP' "$scratch/help.txt" || fail "--help names Linux's devices or signals"
check_ports
(cd "$scratch/win" && wine "$instdir/quar-zt.exe" --help) </dev/null 2>/dev/null | tr -d '\r' >"$scratch/whelp.txt" || true
grep -qF 'COM3' "$scratch/whelp.txt" && grep -qF 'AppData\Roaming\quar-zt\quar-zt.ini' "$scratch/whelp.txt" &&
    ! grep -qF '/' "$scratch/whelp.txt" ||
    fail "the window's --help does not name COM ports and its settings file the Windows way: $(cat "$scratch/whelp.txt")"
mkdir -p "$scratch/win/texts"
st=0
win collect --port COM5 --out "Z:$scratch/win/texts" --report report.json >"$scratch/texts.out" 2>&1 </dev/null || st=$?
[ "$st" -eq 0 ] || fail "collect into Z:$scratch/win/texts exited $st: $(cat "$scratch/texts.out")"
native="Z:$(printf '%s' "$scratch/win/texts" | tr / '\\')\\"
grep -qF -- "$native" "$scratch/texts.out" || fail "the report does not say $native: $(cat "$scratch/texts.out")"
grep -qF -- "$(printf '%s' "$native" | sed 's/\\/\\\\/g')" "$scratch/win/report.json" ||
    fail "the JSON report does not hold $native: $(cat "$scratch/win/report.json")"
win ports --probe </dev/null >"$scratch/probe.out" 2>&1 || fail "ports --probe failed: $(cat "$scratch/probe.out")"
grep -qF -- '--include-built-in' "$scratch/probe.out" || fail "an empty probe does not point to --include-built-in: $(cat "$scratch/probe.out")"
note "Windows texts: COM ports and 149 in --help, $native in the report and its JSON"

# The guide's way to wait for the uninstaller: run in place (_?=) it has
# removed everything else when it returns, and leaves itself and the folder.
note "uninstalling silently, waited for as the guide says"
printf '%s\r\n' '@echo off' \
    'start "" /wait "C:\Program Files\QUAR ZT\uninstall.exe" /S _?=C:\Program Files\QUAR ZT' \
    'exit /b %ERRORLEVEL%' >"$scratch/uninstall.cmd"
printf '%s\r\n' '@echo off' 'del "C:\Program Files\QUAR ZT\uninstall.exe"' 'rmdir "C:\Program Files\QUAR ZT"' \
    >"$scratch/remove.cmd"
check_ports
st=0
(cd "$scratch" && wine cmd /c uninstall.cmd) >"$scratch/uninstall.out" 2>&1 </dev/null || st=$?
[ "$st" -eq 0 ] || fail "the uninstaller exited $st: $(cat "$scratch/uninstall.out"); the installer says: $(setup_log); the helper says now: $(stopper_says)"
left="$(cd "$instdir" && find . -mindepth 1 | sort | tr '\n' ' ')"
[ "$left" = "./uninstall.exe " ] || fail "when the uninstaller returned, the folder held: $left"
(cd "$scratch" && wine cmd /c remove.cmd) >"$scratch/remove.out" 2>&1 </dev/null ||
    fail "the uninstaller and its folder could not be removed: $(cat "$scratch/remove.out")"
[ ! -e "$instdir" ] || fail "the folder is still there: $(find "$instdir" | head -n5 | tr '\n' ' ')"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entries"
[ -z "$(watch_links)" ] || fail "the uninstaller left the watch starting at logon"
if wine reg query "$uninstall_key" >/dev/null 2>&1; then
    fail "the uninstaller left the entry in the list of installed programs"
fi
if wine reg query "$events" >/dev/null 2>&1; then
    fail "the uninstaller left the event log source"
fi

note "the service: installed with /S /SERVICE, its settings naming COM11"
mkdir -p "$progdata"
printf '%s\r\n' '; the smoke test'"'"'s reader' '--port COM11' '--clear' >"$progdata/service.ini"
printf 'qz7\r\n' >"$progdata/readers.password"
t0=$SECONDS
st=0
run_setup "$setup" /S /SERVICE || st=$?
[ "$st" -eq 0 ] || fail "the install with /S /SERVICE exited $st: $(cat "$scratch/setup.out"); the installer says: $(setup_log); the helper says now: $(stopper_says)"
wait_for 60 running ||
    fail "the service is $(service_state), not running: $(service_log) $(wine sc query "$service" 2>&1 | tr -d '\r'); $(tail -n 20 "$scratch/wineboot.log")"
collected() { [ "$(cat "$progdata"/readers/*.txt 2>/dev/null | wc -l)" -eq 20 ]; }
wait_for 120 collected || fail "the service collected nothing from COM11: $(service_log)"
service_install=$((SECONDS - t0))
note "the service runs and collected the reader's 20 records into ProgramData (${service_install} s)"

# Started by hand, the service's entry says what it is for.
st=0
timeout 60 wine "$wcli" --service </dev/null >"$scratch/service.out" 2>&1 || st=$?
[ "$st" -eq 2 ] && grep -q 'run quar-zt-cli watch instead' "$scratch/service.out" ||
    fail "quar-zt-cli --service from a console exited $st: $(tr -d '\r' <"$scratch/service.out")"

note "net stop and net start: the watch stops, a stop asked for is exit code 0"
check_ports
st=0
wine net stop "$service" >"$scratch/net.out" 2>&1 </dev/null || st=$?
[ "$st" -eq 0 ] || fail "net stop exited $st: $(tr -d '\r' <"$scratch/net.out")"
wait_for 60 eval '[ "$(service_state)" = STOPPED ]' || fail "after net stop the service is $(service_state)"
wine sc query "$service" 2>/dev/null | tr -d '\r' >"$scratch/query.out" || true
! grep -E '(WIN32|SERVICE)_EXIT_CODE' "$scratch/query.out" | grep -vE ': +0 ' >&2 ||
    fail "the stopped service reports a failure: $(service_log)"
check_ports
wine net start "$service" >"$scratch/net.out" 2>&1 </dev/null || fail "net start: $(tr -d '\r' <"$scratch/net.out")"
wait_for 60 running || fail "after net start the service is $(service_state): $(service_log)"

note "upgrading over the running service with a build whose every file differs"
changed="$scratch/changed"
cp -r "$out/stage" "$changed"
# A byte after a program's image or a page's end changes nothing it does.
find "$changed" -type f -exec sh -c 'printf "\n" >>"$1"' _ {} \;
makensis -V1 -DVERSION="$version" -DSOURCE="$changed" -DICON="$icon" \
    -DSTOPPER="$stopper" -DOUTFILE="$scratch/changed-setup.exe" \
    "$here/installer.nsi" >"$scratch/makensis.out" 2>&1 || fail "the changed installer: $(cat "$scratch/makensis.out")"
t0=$SECONDS
st=0
run_setup "$scratch/changed-setup.exe" /S || st=$?
[ "$st" -eq 0 ] || fail "the upgrade exited $st: $(cat "$scratch/setup.out"); the installer says: $(setup_log); the helper says now: $(stopper_says)"
stale="$(cd "$changed" && find . -type f | while read -r f; do cmp -s "$f" "$instdir/$f" || echo "$f"; done)"
[ -z "$stale" ] || fail "the upgrade did not replace: $(echo $stale)"
wait_for 60 running || fail "after the upgrade the service is $(service_state): $(service_log)"
upgrade=$((SECONDS - t0))
files="$(find "$changed" -type f | wc -l)"
note "upgrade: exit 0, all $files files replaced, the service running again (${upgrade} s)"

# Wine delivers no Ctrl+Break to another process: a watch in a console
# there cannot be asked to stop, which is how a program that does not stop
# looks to the installer.
note "an upgrade while a watch that does not stop runs: refused, nothing changed"
mkdir -p "$scratch/win/held"
check_ports
(cd "$scratch/win" && exec wine "$wcli" watch --port COM5 --out held) >"$scratch/held.out" 2>&1 </dev/null &
held=$!
pids+=($held)
wait_for 60 grep -q 'watching' "$scratch/held.out" || fail "the watch on COM5 did not start: $(cat "$scratch/held.out")"
t0=$SECONDS
st=0
run_setup "$setup" /S || st=$?
[ "$st" -eq 3 ] || fail "an upgrade beside a watch that did not stop exited $st, not 3"
stale="$(cd "$changed" && find . -type f | while read -r f; do cmp -s "$f" "$instdir/$f" || echo "$f"; done)"
[ -z "$stale" ] || fail "a refused upgrade replaced: $(echo $stale)"
wait_for 60 running || fail "after a refused upgrade the service is $(service_state): $(service_log)"
refused=$((SECONDS - t0))
kill -INT "$held"
st=0
wait "$held" || st=$?
[ "$st" -eq 130 ] || fail "the watch on COM5 ended with $st, not 130"
note "refused upgrade: exit 3 after waiting for the watch, no file changed, the service running (${refused} s)"

note "uninstalling while the service runs"
t0=$SECONDS
st=0
(cd "$scratch" && wine cmd /c uninstall.cmd) >"$scratch/uninstall.out" 2>&1 </dev/null || st=$?
[ "$st" -eq 0 ] || fail "the uninstaller exited $st: $(cat "$scratch/uninstall.out"); the installer says: $(setup_log); the helper says now: $(stopper_says)"
left="$(cd "$instdir" && find . -mindepth 1 | sort | tr '\n' ' ')"
[ "$left" = "./uninstall.exe " ] || fail "when the uninstaller returned, the folder held: $left"
(cd "$scratch" && wine cmd /c remove.cmd) >"$scratch/remove.out" 2>&1 </dev/null ||
    fail "the uninstaller and its folder could not be removed: $(cat "$scratch/remove.out")"
[ ! -e "$instdir" ] || fail "the folder is still there"
[ -z "$(service_state)" ] || fail "the uninstaller left the service, $(service_state)"
kept="$(cd "$progdata" && find . -mindepth 1 ! -path './readers/*.txt' | sort | tr '\n' ' ')"
[ "$kept" = "./readers ./readers.password " ] || fail "ProgramData\QUAR ZT holds: $kept"
collected || fail "the uninstaller touched the collected records"
uninstall=$((SECONDS - t0))
note "uninstall while running: exit 0, only the records and the password file left (${uninstall} s)"

report="$out/smoke-report.txt"
{
    echo "Windows edition under Wine $(wine --version 2>/dev/null | sed 's/^wine-//'), $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
    echo "installer: $(basename "$setup"), $(stat -c %s "$setup") bytes: silent install and uninstall, service"
    echo "resources: icon, version $version and manifest in each program; icon in the installer and uninstaller"
    echo "Installed apps: $estimated KiB, publisher, icon; the installed pages' links all resolve"
    echo "record store: the installed SQLite driver stored and read back 2 awkward records exactly;"
    echo "  PostgreSQL: $postgres_says"
    echo "latency option: off by default (untouched); /LATENCY=2 set 16 ms to 2, left 1 ms; /LATENCY=5 refused"
    echo "command line: identify, clock, password set and removed, upload: exchanges and file as on Linux"
    echo "window: identified the reader on COM5"
    echo "demo: identified its simulated reader SIM1 inside the process (V, V, p), no COM port"
    echo "Ctrl+C mid-upload: exit 130, $(wc -l <"$scratch/win/cut.txt") whole lines kept, port free"
    echo "watch --once: the reader on COM9 docked and its 300 records collected"
    echo "service: /S /SERVICE collected COM11's 20 records in ${service_install} s; upgrade with all $files files"
    echo "  changed: replaced, running again, ${upgrade} s; beside a watch that does not stop: exit 3,"
    echo "  nothing changed, ${refused} s; uninstall while running: ${uninstall} s, records kept"
    echo
    wrun="$(run_share "$wqc" "$wqt")"
    echo "figure                                   Windows (Wine)   Linux    goal                     met under Wine"
    printf 'line efficiency, 200 records of 40      %14s   %6s   >= 0.98 idle, 0.95 busy  %s\n' "$weff" "$leff" \
        "$(awk -v e="$weff" 'BEGIN {print (e >= 0.98 ? "yes" : e >= 0.95 ? "busy machine only" : "no")}')"
    printf 'CPU while waiting, %% of a core          %14s   %6s   < 2                      %s\n' "$wshare" "$lshare" \
        "$(awk -v s="$wshare" 'BEGIN {print (s < 2 ? "yes" : "no")}')"
    printf 'CPU during an upload at full speed, %%   %14s   %6s   <= 10                    %s\n' "$wrun" \
        "$(run_share "$lqc" "$lqt")" "$(awk -v s="$wrun" 'BEGIN {print (s <= 10 ? "yes" : "no")}')"
    echo
    echo "load average when the figures began: $load on $(nproc) cores (idle: below 1)"
    echo "line efficiency: the bytes' time at 9600 baud over the line's time in use, first to last byte"
    echo "  (Windows $wb bytes in $wms ms; Linux $lb bytes in $lms ms)"
    echo "CPU while waiting: records 3 to 30 of 40 from a reader pausing 240 ms in every reply and"
    echo "  from one that does not; the extra CPU time over the extra time, under Wine with the"
    echo "  Wine server's (Windows ${wsc} s in ${wst} s against ${wqc} s in ${wqt} s;"
    echo "  Linux ${lsc} s in ${lst} s against ${lqc} s in ${lqt} s)"
    echo "CPU during an upload at full speed: the same records 3 to 30 from the reader that does not"
    echo "  pause; under Wine $(run_share "$wqp" "$wqt") % the program's, the rest the Wine server's"
} >"$report"
cat "$report"
note "passed"
