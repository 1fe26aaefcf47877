#!/usr/bin/env bash
# The script of docs/linux.md run as cron runs it: an empty environment but
# cron's few variables, no terminal (a session of its own), no standard
# input, both outputs caught as cron catches them for its mail. On a copy of
# the demo tree, whose duplicate board gives a warning: the warning and its
# note on standard error must reach that output, and the copy gets them with
# time stamps. Then a failed run: its error and exit code must reach it too.
#   cron_example_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$build/cron-example
rm -rf "$work"
mkdir -p "$work/bin"
fail() { echo "cron_example: $*" >&2; exit 1; }

# The first sh block of the page that starts with #!/bin/sh, with the
# example's places made the test's.
script=$work/zalvex-run
awk '/^```sh$/ { block = 1; n = 0; next } /^```$/ { if (taken) exit; block = 0; next }
     block { if (++n == 1 && $0 != "#!/bin/sh") block = 0; else { print; taken = 1 } }' \
  "$source/docs/linux.md" >"$script"
grep -q '^zalvex -q' "$script" || fail "no zalvex-run script in docs/linux.md"
ln -s "$build/zalvex" "$work/bin/zalvex"
for place in /home/bbs/dos/c /home/bbs/zalvex.out 'PATH=/usr/local/bin'; do
  grep -qF "$place" "$script" || fail "the script no longer names $place"
done
sed -i -e "s#/home/bbs/dos/c#$work/tree/c#g" -e "s#/home/bbs/zalvex.out#$work/zalvex.out#" \
       -e "s#^PATH=/usr/local/bin#PATH=$work/bin:/usr/local/bin#" "$script"
chmod +x "$script"

# The crontab lines of the page leave the output to cron.
if grep -E '^[0-9*].* \* \* \* ' "$source/docs/linux.md" | grep -qE '>>|>[^&]'; then
  fail "a crontab line of docs/linux.md sends the output to a file"
fi

cp -r "$source/examples/demo" "$work/tree"
cp "$work/tree/work/ZALVEX.CFG" "$work/tree/work/HEADER.TXT" "$work/tree/c/FD/"

as_cron() {
  local code=0
  env -i HOME="$work" LOGNAME=bbs SHELL=/bin/sh PATH=/usr/bin:/bin \
    setsid /bin/sh -c "$script" </dev/null >"$work/mail" 2>&1 || code=$?
  echo $code
}

code=$(as_cron)
[ "$code" = 0 ] || { cat "$work/mail"; fail "the demo run ended with $code"; }
grep -qx 'WARNING: Board 3 (DUPE.BOARD) already used' "$work/mail" || { cat "$work/mail"; fail "the warning did not reach cron"; }
grep -q '^zalvex: board 3 is used by DOS.GAMES and by DUPE.BOARD' "$work/mail" ||
  { cat "$work/mail"; fail "standard error's note did not reach cron"; }
! grep -q $'[\r\a]' "$work/mail" || fail "CR or bell bytes in the mail"
grep -q 'Program ended ok' "$work/mail" && fail "-q let routine lines through"
lines=$(wc -l <"$work/mail")
[ "$(grep -cE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}  ' "$work/zalvex.out")" = "$lines" ] ||
  { cat "$work/zalvex.out"; fail "the copy does not have each line with its time"; }
[ "$(sed -E 's/^[0-9-]+ [0-9:]+  //' "$work/zalvex.out")" = "$(cat "$work/mail")" ] || fail "the copy differs from the mail"

# A failed run: the error and the exit code reach cron; the copy grows.
rm "$work/tree/c/FD/SETUP.FD"
code=$(as_cron)
[ "$code" = 255 ] || fail "the failed run ended with $code"
grep -q "^Unable to open 'SETUP.FD' : No such file or directory" "$work/mail" || { cat "$work/mail"; fail "the error did not reach cron"; }
grep -qx 'zalvex ended with exit code 255' "$work/mail" || fail "the exit code did not reach cron"
[ "$(wc -l <"$work/zalvex.out")" -gt "$lines" ] || fail "the copy did not grow"
rm -rf "$work"
echo "cron_example: the script of docs/linux.md, run as cron runs it, mails the warnings and errors"
