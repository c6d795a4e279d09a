#!/usr/bin/env bash
# The shell completion against what the programs say and accept: the
# commands and options --help lists, each command's options as the parser
# takes them, the values --help names, serial devices from a fake /dev and
# reader names from a scratch settings file.
#   completion_test.sh CLI SIM DIR    (DIR: the build's bash/, zsh/, fish/)
set -uo pipefail
cli=$(realpath "$1") sim=$(realpath "$2") dir=$(realpath "$3")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME/quar-zt" "$scratch/bin" "$scratch/cwd"
# The scripts run the program by the name the user typed.
ln -s "$cli" "$scratch/bin/quar-zt-cli"
ln -s "$sim" "$scratch/bin/quar-zt-sim"
export PATH=$scratch/bin:$PATH
cd "$scratch/cwd" || exit 1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# same WHAT EXPECTED GOT: lists compared whole, one item a line.
same() {
    [[ $2 == "$3" ]] || fail "$1:"$'\n'"  expected: ${2//$'\n'/ }"$'\n'"  got:      ${3//$'\n'/ }"
}
sorted() { printf '%s\n' "$@" | LC_ALL=C sort; }

# "name value" for each option --help lists; value empty for a flag.
help_options() {
    "$1" --help | sed -nE 's/^  (-[a-zA-Z], )?--([a-z0-9-]+)( <([^>]*)>)?( .*)?$/\2 \4/p'
}
help_commands() {
    "$1" --help | sed -n '/^Commands:/,/^$/p' | sed -nE 's/^  ([a-z-]+) .*/\1/p'
}

# shellcheck source=/dev/null
source "$dir/bash/quar-zt-cli" || fail "bash: the cli's script does not load"
# shellcheck source=/dev/null
source "$dir/bash/quar-zt-sim" || fail "bash: the sim's script does not load"
complete -p quar-zt-cli >/dev/null 2>&1 || fail "bash: no completion registered for quar-zt-cli"

# complete_bash WORD...: what TAB offers for the last word, sorted.
complete_bash() {
    local COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
    local f=_${1//-/_}
    "$f" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    [[ ${#COMPREPLY[@]} -gt 0 ]] && sorted "${COMPREPLY[@]}"
}
dashed() { sed 's/^/--/'; }

for program in quar-zt-cli quar-zt-sim; do
    "$program" --help | grep -q -- '--completion' && fail "$program --help shows --completion"
done
# A script that could not be written whole fails the run (the build then
# keeps no file), saying why.
for program in quar-zt-cli quar-zt-sim; do
    for option in --help "--completion bash"; do
        # shellcheck disable=SC2086
        err=$("$program" $option 2>&1 >/dev/full)
        rc=$?
        [[ $rc -ne 0 && $err == *"cannot write to standard output"* ]] ||
            fail "$program $option > /dev/full: exit $rc, said: $err"
    done
done

# --- quar-zt-cli: commands and options ------------------------------------
mapfile -t commands < <(help_commands quar-zt-cli)
[[ ${#commands[@]} -ge 5 ]] || fail "quar-zt-cli --help: commands not found (${commands[*]})"
same "cli: commands" "$(sorted "${commands[@]}")" "$(complete_bash quar-zt-cli '')"
same "cli: commands from 'c'" "$(sorted clear clock collect)" "$(complete_bash quar-zt-cli c)"

declare -A value_of=()
while read -r name value; do
    value_of[$name]=$value
done < <(help_options quar-zt-cli)
[[ ${#value_of[@]} -ge 10 ]] || fail "quar-zt-cli --help: options not found"
same "cli: options before a command" "$(printf '%s\n' "${!value_of[@]}" | dashed | LC_ALL=C sort)" \
    "$(complete_bash quar-zt-cli --)"

# What the parser takes with each command: an option it refuses is named
# as not applying. Two stray arguments make every run a usage error after
# that check, so no command runs and no port is opened.
for command in "${commands[@]}"; do
    accepted=()
    for name in "${!value_of[@]}"; do
        args=("$command" "--$name")
        [[ -n ${value_of[$name]} ]] && args+=(x)
        err=$(quar-zt-cli "${args[@]}" stray1 stray2 2>&1 >/dev/null)
        rc=$?
        [[ $rc -eq 0 || $rc -eq 2 ]] || fail "quar-zt-cli ${args[*]} stray1 stray2: exit $rc"
        [[ $err == *"does not apply"* ]] || accepted+=("--$name")
    done
    same "cli: options of $command" "$(sorted "${accepted[@]}")" \
        "$(complete_bash quar-zt-cli "$command" --)"
done

# Every value --help names as a choice (<a|b>), in each way of writing it.
for name in "${!value_of[@]}"; do
    value=${value_of[$name]}
    [[ $value == *"|"* ]] || continue
    IFS='|' read -ra choices <<<"$value"
    expected=$(sorted "${choices[@]}")
    same "cli: --$name values" "$expected" "$(complete_bash quar-zt-cli upload "--$name" '')"
    same "cli: --$name= values" "$expected" "$(complete_bash quar-zt-cli "--$name" = '')"
    same "cli: --$name=${choices[0]}" "${choices[0]}" \
        "$(complete_bash quar-zt-cli "--$name" = "${choices[0]}")"
    same "cli: --$name=${choices[0]} as one word" "--$name=${choices[0]}" \
        "$(complete_bash quar-zt-cli "--$name=${choices[0]}")"
done
same "cli: an option's value is no command" "$(sorted "${commands[@]}")" \
    "$(complete_bash quar-zt-cli --com 1 '')"
same "cli: the command after an option's value" "$(sorted --format --help --json --port --com --trace --version)" \
    "$(complete_bash quar-zt-cli --com 1 upload --)"
# A value that reads as a command is still the value, whatever the option
# takes; a flag takes none, so the command follows it.
all_options=$(printf '%s\n' "${!value_of[@]}" | dashed | LC_ALL=C sort)
for name in "${!value_of[@]}"; do
    if [[ -n ${value_of[$name]} ]]; then
        same "cli: --$name collect, a value" "$(sorted "${commands[@]}")" \
            "$(complete_bash quar-zt-cli "--$name" collect '')"
        same "cli: --$name collect --, a value" "$all_options" \
            "$(complete_bash quar-zt-cli "--$name" collect --)"
    else
        same "cli: the command after --$name" "$(complete_bash quar-zt-cli collect --)" \
            "$(complete_bash quar-zt-cli "--$name" collect --)"
    fi
done
# upload's one file, and nothing after it.
touch records.txt
same "cli: upload's file" "records.txt" "$(complete_bash quar-zt-cli upload rec)"
same "cli: nothing after upload's file" "" "$(complete_bash quar-zt-cli upload records.txt '')"
same "cli: no file for clock" "" "$(complete_bash quar-zt-cli clock rec)"
# A value named program is a file all the same: the one watch runs.
same "cli: --on-failure's program" "records.txt" \
    "$(complete_bash quar-zt-cli watch --out . --on-failure rec)"
# --trace, taken by every command, takes a file.
same "cli: --trace's file" "records.txt" "$(complete_bash quar-zt-cli identify --trace rec)"

# --- serial devices: names under a fake /dev, none opened -----------------
dev=$scratch/dev
mkdir -p "$dev/serial/by-id"
touch "$dev/ttyS0" "$dev/ttyS1" "$dev/ttyUSB0" "$dev/ttyACM3" "$dev/sda" "$dev/tty0" "$dev/ttyprintk"
ln -s ../../ttyUSB0 "$dev/serial/by-id/usb-Fake_Adapter_A1-if00-port0"
# Opening a FIFO waits for a writer: a completion that opened the devices
# would hang here (the test's timeout) instead of listing it.
mkfifo "$dev/ttyUSB7"
export QUAR_ZT_DEVICE_ROOT=$dev
devices=$(sorted "$dev/ttyACM3" "$dev/ttyS0" "$dev/ttyS1" "$dev/ttyUSB0" "$dev/ttyUSB7" \
    "$dev/serial/by-id/usb-Fake_Adapter_A1-if00-port0")
same "cli: --port devices" "$devices" "$(complete_bash quar-zt-cli identify --port '')"
same "cli: --port= devices" "$devices" "$(complete_bash quar-zt-cli collect --port = '')"
same "cli: --port devices from a prefix" "$(sorted "$dev/ttyUSB0" "$dev/ttyUSB7")" \
    "$(complete_bash quar-zt-cli identify --port "$dev/ttyU")"
same "cli: stable names" "$dev/serial/by-id/usb-Fake_Adapter_A1-if00-port0" \
    "$(complete_bash quar-zt-cli identify --port "$dev/serial/")"

# --- reader names: the scratch settings file, taken as text ---------------
# Names that would run something if the shell evaluated them, one the
# utility itself would have written with an escape, and keys that are no
# reader: another section, a reader without a device.
cat >"$XDG_CONFIG_HOME/quar-zt/quar-zt.ini" <<'EOF'
[ports]
com1=/dev/ttyUSB3
[readers]
dock1=/dev/ttyUSB0
dock two = /dev/ttyUSB1
$(touch pwned1)=/dev/ttyUSB2
`touch pwned2`=/dev/ttyUSB3
a|b&c>pwned3=/dev/ttyUSB4
it's "quoted"=/dev/ttyUSB5
dock%20three=/dev/ttyUSB6
empty=
EOF
names=(dock1 "dock two" '$(touch pwned1)' '`touch pwned2`' 'a|b&c>pwned3' "it's \"quoted\"" \
    "dock three")
same "cli: --completion-readers" "$(sorted "${names[@]}")" \
    "$(quar-zt-cli --completion-readers | tr '\0' '\n' | LC_ALL=C sort)"
mapfile -t replies < <(complete_bash quar-zt-cli collect --reader '')
got=()
for reply in "${replies[@]}"; do
    # What TAB puts on the line must read back as the name, and only that.
    if back=$( (eval "set -- $reply" && [[ $# -eq 1 ]] && printf '%s' "$1") 2>/dev/null); then
        got+=("$back")
    else
        fail "cli: --reader inserts $reply, which is not one word"
    fi
done
same "cli: --reader names, as the line reads them back" "$(sorted "${names[@]}")" \
    "$(sorted "${got[@]}")"
same "cli: --reader name from a prefix" 'dock\ two' \
    "$(complete_bash quar-zt-cli watch --reader 'dock\ tw')"
for f in pwned1 pwned2 pwned3; do
    [[ -e $f ]] && fail "cli: a reader name was run as a command ($f made)"
done
rm -f "$XDG_CONFIG_HOME/quar-zt/quar-zt.ini"
same "cli: no settings file, no names" "" "$(complete_bash quar-zt-cli collect --reader '')"

# --- quar-zt-sim: options only ---------------------------------------------
mapfile -t sim_options < <(help_options quar-zt-sim | cut -d' ' -f1)
[[ ${#sim_options[@]} -ge 5 ]] || fail "quar-zt-sim --help: options not found"
same "sim: options" "$(sorted "${sim_options[@]}" | dashed)" "$(complete_bash quar-zt-sim --)"
same "sim: options after a value" "$(sorted "${sim_options[@]}" | dashed)" \
    "$(complete_bash quar-zt-sim --readers 3 --)"
same "sim: no command" "" "$(complete_bash quar-zt-sim '')"
same "sim: --readers takes a number" "" "$(complete_bash quar-zt-sim --readers '')"

for program in quar-zt-cli quar-zt-sim; do
    "$program" --completion ksh >/dev/null 2>&1
    [[ $? -eq 2 ]] || fail "$program --completion ksh: not a usage error"
done

# --- zsh and fish ------------------------------------------------------------
if command -v zsh >/dev/null; then
    for program in quar-zt-cli quar-zt-sim; do
        zsh -n "$dir/zsh/_$program" || fail "zsh -n: _$program"
    done
    # The function's choices, with the completion builtins replaced by
    # functions that print what they are given.
    zsh_complete() {
        zsh -f -c '
            compadd() { while [[ $1 == -* && $1 != -- && $1 != -a ]]; do shift; done
                        if [[ $1 == -a ]]; then print -rl -- ${(P)2}; else shift; print -rl -- "$@"; fi }
            _describe() { local n; for n in ${(P)4}; do print -r -- ${n%%:*}; done }
            _files() { :; }; _message() { :; }; compset() { :; }; compdef() { :; }
            source "$1"; shift
            words=("$@"); CURRENT=$#
            _${words[1]//-/_}' zsh "$dir/zsh/_$1" "$@" | LC_ALL=C sort
    }
    same "zsh: commands" "$(sorted "${commands[@]}")" "$(zsh_complete quar-zt-cli '')"
    same "zsh: options of upload" "$(complete_bash quar-zt-cli upload --)" \
        "$(zsh_complete quar-zt-cli upload --)"
    same "zsh: --format values" "$(complete_bash quar-zt-cli upload --format '')" \
        "$(zsh_complete quar-zt-cli upload --format '')"
    same "zsh: --port devices" "$devices" "$(zsh_complete quar-zt-cli identify --port '')"
    same "zsh: sim options" "$(sorted "${sim_options[@]}" | dashed)" "$(zsh_complete quar-zt-sim --)"
else
    echo "zsh not installed: its scripts were not checked"
fi

if command -v fish >/dev/null; then
    for program in quar-zt-cli quar-zt-sim; do
        fish --no-execute "$dir/fish/$program.fish" || fail "fish -n: $program.fish"
    done
    # complete_fish LINE: what fish offers at the end of LINE, sorted.
    complete_fish() {
        fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/fish/$1.fish" "$2" |
            cut -f1 | LC_ALL=C sort
    }
    same "fish: commands" "$(sorted "${commands[@]}")" "$(complete_fish quar-zt-cli 'quar-zt-cli ')"
    for command in upload collect ports; do
        same "fish: options of $command" "$(complete_bash quar-zt-cli "$command" --)" \
            "$(complete_fish quar-zt-cli "quar-zt-cli $command --")"
    done
    # As in bash: a value is never the command, and a flag never hides it.
    for name in "${!value_of[@]}"; do
        if [[ -n ${value_of[$name]} ]]; then
            same "fish: --$name collect, a value" "$(sorted "${commands[@]}")" \
                "$(complete_fish quar-zt-cli "quar-zt-cli --$name collect ")"
        else
            same "fish: the command after --$name" "$(complete_bash quar-zt-cli collect --)" \
                "$(complete_fish quar-zt-cli "quar-zt-cli --$name collect --")"
        fi
    done
    same "fish: --format values" "$(complete_bash quar-zt-cli upload --format '')" \
        "$(complete_fish quar-zt-cli 'quar-zt-cli upload --format ')"
    same "fish: upload's file" "records.txt" "$(complete_fish quar-zt-cli 'quar-zt-cli upload rec')"
    same "fish: nothing after upload's file" "" \
        "$(complete_fish quar-zt-cli 'quar-zt-cli upload records.txt rec')"
    same "fish: --port devices" "$devices" "$(complete_fish quar-zt-cli 'quar-zt-cli clock --port ')"
    printf '[readers]\ndock two=/dev/ttyUSB1\n$(touch pwned4)=/dev/ttyUSB2\n' \
        >"$XDG_CONFIG_HOME/quar-zt/quar-zt.ini"
    same "fish: --reader names" "$(sorted 'dock two' '$(touch pwned4)')" \
        "$(complete_fish quar-zt-cli 'quar-zt-cli collect --reader ')"
    [[ -e pwned4 ]] && fail "fish: a reader name was run as a command"
    same "fish: sim options" "$(sorted "${sim_options[@]}" | dashed)" \
        "$(complete_fish quar-zt-sim 'quar-zt-sim --')"
else
    echo "fish not installed: its scripts were not checked"
fi

if [[ $failures -ne 0 ]]; then
    echo "$failures completion check(s) failed" >&2
    exit 1
fi
echo "completion: bash, zsh and fish agree with --help"
