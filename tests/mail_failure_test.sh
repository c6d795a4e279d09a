#!/usr/bin/env bash
# The mailer the example watch service runs with --on-failure, against a fake
# sendmail on PATH: what the mail holds for a hostile event (quotes, $(),
# control characters, a header smuggled in), the journal line without a
# sendmail or when it fails, and an event as quar-zt-cli itself writes it.
#   mail_failure_test.sh MAILER CLI
# The hostile texts are meant literally.
# shellcheck disable=SC2016,SC1003
set -uo pipefail
mailer=$(realpath "$1") cli=$(realpath "$2")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Only the tools the mailer needs, so no sendmail of the machine's is found.
mkdir tools fake
for tool in head tr sed cut stat uname; do
    ln -s "$(command -v "$tool")" "tools/$tool"
done
# The fake records its arguments and the mail; FAKE_EXIT is its exit code.
cat >fake/sendmail <<FAKE
#!/bin/sh
printf '%s\n' "\$@" > '$scratch/args'
$(command -v cat) > '$scratch/mail'
exit \${FAKE_EXIT:-0}
FAKE
chmod +x fake/sendmail

# run WITH_SENDMAIL INPUT [ENV...]: the mailer's exit code; its standard
# error in err.
run() {
    local path=$scratch/tools
    [[ $1 == yes ]] && path=$scratch/fake:$path
    rm -f args mail
    env -i PATH="$path" "${@:3}" "$mailer" <"$2" 2>err >said
}

# Compact JSON as the watch writes it, with hostile text in its strings, and
# raw control characters no JSON writer would let through.
printf '%s\001\033[2J\r\n' '{"detail":"Device: /dev/x\nReason: $(touch pwned1) `touch pwned2` \"q\" \\","event":"failed","host":"site\"$(touch pwned3)","label":"dock\"$(touch pwned4)\r\nBcc: evil@example.com","message":"Error communicating with reader","port":"/dev/x","since":"2026-12-15T03:20:01.000+01:00","status":"communication-error","step":"upload"}' >hostile.json

run yes hostile.json MAILTO=$'ops@example.com\nBcc: evil@example.com'
rc=$?
[[ $rc -eq 0 ]] || fail "mailed: exit $rc, said: $(cat err)"
[[ -s err ]] && fail "mailed, yet said: $(cat err)"
[[ $(cat args 2>/dev/null) == $'-i\n--\nops@example.com' ]] ||
    fail "sendmail's arguments: $(cat args 2>/dev/null)"
header=$(sed '/^$/q' mail)
expected_header="To: ops@example.com
Subject: QUAR ZT: dock____touch pwned4__r_nBcc: evil@example.com failed on site____touch pwned3_
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 8bit
Auto-Submitted: auto-generated"
[[ $header == "$expected_header" ]] || fail "the mail's header:"$'\n'"$header"
LC_ALL=C grep -q $'[\001-\010\013-\037\177]' mail && fail "a control character in the mail"
grep -qx 'Detail:  Device: /dev/x' mail || fail "no detail line in the mail"
grep -qxF '    Reason: $(touch pwned1) `touch pwned2` "q" \' mail ||
    fail "the detail's second line is not as it came"
# The raw control characters after the object are dropped, nothing else.
grep -qxF '"step":"upload"}[2J' mail || fail "the event is not in the mail"
for f in pwned1 pwned2 pwned3 pwned4; do
    [[ -e $f ]] && fail "the event's text was run ($f made)"
done

# No sendmail: one line at priority err, marked for the journal only when
# standard error is the stream JOURNAL_STREAM names.
run no hostile.json
rc=$?
[[ $rc -eq 0 ]] || fail "no sendmail: exit $rc"
[[ -e mail ]] && fail "no sendmail, yet mailed"
[[ $(wc -l <err) -eq 1 && $(cat err) == "quar-zt-mail-failure: QUAR ZT: dock"*" failed on site"*" (communication-error at upload, port /dev/x, since 2026-12-15T03:20:01.000+01:00): no sendmail to mail root" ]] ||
    fail "no sendmail: said: $(cat err)"
: >journal
stream=$(stat -L -c '%d:%i' journal)
env -i PATH="$scratch/tools" JOURNAL_STREAM="$stream" "$mailer" <hostile.json 2>journal
[[ $(head -c 25 journal) == "<3>quar-zt-mail-failure: " ]] ||
    fail "under the journal: said: $(cat journal)"
run no hostile.json JOURNAL_STREAM="$stream"
[[ $(head -c 3 err) == "<3>" ]] && fail "marked for the journal on another file"

# A sendmail that fails: said, and the exit says so.
run yes hostile.json FAKE_EXIT=75
rc=$?
[[ $rc -ne 0 ]] || fail "sendmail failed: exit 0"
[[ $(cat err) == *": sendmail did not take the mail to root" ]] ||
    fail "sendmail failed: said: $(cat err)"

# Not JSON at all: still a mail, saying what little it can.
printf 'not json "$(touch pwned5)"\n' >garbage.json
run yes garbage.json
[[ $? -eq 0 && $(grep '^Subject: ' mail) == "Subject: QUAR ZT: a reader reported nothing on "* ]] ||
    fail "not JSON: $(cat err) $(grep '^Subject: ' mail 2>/dev/null)"
[[ -e pwned5 ]] && fail "the garbage was run"

# The event quar-zt-cli watch gives it for a port that cannot be opened
# (a device missing from a folder of the test's: nothing is opened).
mkdir files
env -i PATH="$scratch/fake:$scratch/tools" HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" \
    "$cli" watch --once --out files --port "$scratch/ttyMISSING" --on-failure "$mailer" \
    >watch.out 2>watch.err
rc=$?
[[ $rc -eq 0 ]] || fail "watch --once: exit $rc, said: $(cat watch.err)"
grep -q '  on-failure  ttyMISSING  .*  unavailable  exit 0$' watch.out ||
    fail "watch did not say the mailer's end: $(cat watch.out)"
[[ $(grep '^Subject: ' mail 2>/dev/null) == "Subject: QUAR ZT: ttyMISSING cannot be opened on "* ]] ||
    fail "watch's event mailed as: $(grep '^Subject: ' mail 2>/dev/null)"
grep -qx "Port:    $scratch/ttyMISSING" mail || fail "watch's event: no port line"
grep -qx 'Status:  cannot-open at open' mail || fail "watch's event: no status line"

if [[ $failures -ne 0 ]]; then
    echo "$failures mailer check(s) failed" >&2
    exit 1
fi
echo "mailer: hostile events mailed as text, the journal told without sendmail"
