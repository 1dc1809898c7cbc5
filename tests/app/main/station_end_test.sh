#!/bin/sh
# Ends the station program from outside, as a logout, a system shutdown, a terminal or the end of
# the session does, and checks that it ended through its close: the verdict on screen stored, the
# record database closed and stamped, the close logged.
#   station_end_test.sh <program folder> <folder of the demo pictures> <case>
# Cases:
#   term-during-verdict  SIGTERM while a success is shown, before its record is stored
#   int-while-idle       SIGINT while the station waits for a card
#   hup-while-idle       SIGHUP likewise
#   term-during-start    SIGTERM while the start asks whether to replace a store gone missing
#   display-lost         the X server goes away while a success is shown (needs Xvfb)
#   display-lost-during-start
#                        the X server goes away while the start checks the record database (held
#                        by another program meanwhile, so that the check waits)
#   hup-ignored          SIGHUP ignored by whoever started the station (nohup) stays ignored;
#                        SIGTERM then ends it
set -eu
bin=$1
pictures=$2
case=$3

work=$(mktemp -d)
xserver=""
station=""
cleanup() {
    [ -n "$station" ] && kill -KILL "$station" 2>/dev/null || true
    [ -n "$xserver" ] && kill -KILL "$xserver" 2>/dev/null || true
    [ -n "$holder" ] && kill -KILL "$holder" 2>/dev/null || true
    rm -rf "$work"
}
holder=""
trap cleanup EXIT
mkdir -p "$work/home" "$work/config"

fail() {
    echo "station end ($case): $*" >&2
    [ -f "$work/output.txt" ] && sed -n '1,200p' "$work/output.txt" >&2
    for log in "$work"/config/Orvida/*.log; do [ -f "$log" ] && cat "$log" >&2; done
    exit 1
}

logged() {
    cat "$work"/config/Orvida/*.log 2>/dev/null | grep -Fq "$1"
}

# Waits up to $2 seconds for the log line $1.
wait_for_log() {
    tries=$(($2 * 20))
    while ! logged "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "no \"$1\" in the log"
        sleep 0.05
    done
}

# The verdict comes at the second comparison, and stays on screen 3 seconds before its record
# is stored.
cards='{"afterMs": 500, "name": "MEI LIN", "gender": "F", "nation": "Han", "birthDate": "1990-03-07",
        "address": "12 Demo Road, Sample City", "number": "110101199003070028",
        "office": "Demo City Office", "validStart": "2015-03-01", "validEnd": "2035-03-01",
        "chipSerial": "5A3C91E0", "photo": "'$pictures'/photo_1.png",
        "cardImage": "'$pictures'/card_front_1.png", "secondImage": "'$pictures'/card_back.png"}'
case "$case" in
    *-while-idle | term-during-start | display-lost-during-start | hup-ignored) cards="" ;;
esac
db="$work/home/Documents/Orvida/VerifyRecord.db"
if [ "$case" = term-during-start ]; then
    # The last run's store, gone.
    mkdir -p "$work/config/Vantrel/Orvida"
    printf '[Orvida Set]\nLastDatabaseFile=%s\n' "$db" > "$work/config/Vantrel/Orvida/Orvida.ini"
fi
cat > "$work/scenario.json" <<JSON
{
    "cameras": [
        {"name": "Face camera", "role": "assist", "frames": ["$pictures/live_1.png"], "fps": 10,
         "faceBox": [0.32, 0.1, 0.36, 0.8]},
        {"name": "Infrared camera", "role": "infrared", "frames": ["$pictures/infrared_1.png"], "fps": 10},
        {"name": "Document camera", "role": "main", "frames": ["$pictures/desk.png"], "fps": 2}
    ],
    "face": {"init": 0, "ms": 20, "scores": {"sequence": [40, 80]}},
    "reader": {"default": 0, "readMs": 20},
    "cards": [$cards],
    "repeatCards": false
}
JSON

cat > "$work/lsan.supp" <<SUPP
leak:libfontconfig.so
leak:libqoffscreen.so
leak:libqxcb.so
leak:libxcb
leak:QPlatformScreen::QPlatformScreen
leak:QScreen::QScreen
leak:QWindowSystemInterface::handleScreenAdded
leak:QGuiApplicationPrivate::createPlatformIntegration
SUPP

if [ "$case" = display-lost-during-start ]; then
    # A file of unknown history (no stamp) is checked at the start; another program holds it
    # meanwhile, so the check waits for it, as for a large file on a slow disk.
    mkdir -p "$(dirname "$db")"
    sqlite3 "$db" "CREATE TABLE Kept (x); INSERT INTO Kept VALUES (1);"
    mkfifo "$work/holder"
    sqlite3 "$db" <"$work/holder" >/dev/null 2>&1 &
    holder=$!
    exec 7>"$work/holder"
    # The probes below take the file's shared lock for a moment: the holder waits them out
    # instead of giving up on its first busy answer.
    printf '.timeout 30000\nBEGIN EXCLUSIVE;\n' >&7
    tries=100
    while sqlite3 "$db" "SELECT count(*) FROM Kept" >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "the record database could not be held"
        sleep 0.05
    done
    sum_before=$(cksum <"$db")
fi

platform=offscreen
if [ "$case" = display-lost ] || [ "$case" = display-lost-during-start ]; then
    command -v Xvfb >/dev/null 2>&1 || fail "Xvfb is not installed (scripts/install-deps installs it)"
    Xvfb -displayfd 5 -nolisten tcp -screen 0 1280x1024x24 5>"$work/display" >"$work/xvfb.txt" 2>&1 &
    xserver=$!
    tries=100
    while [ ! -s "$work/display" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "Xvfb did not start"
        sleep 0.05
    done
    export DISPLAY=":$(cat "$work/display")"
    platform=xcb
fi

(
    cd "$bin"
    # A shell starts a background job with SIGINT ignored, which the station keeps ignoring.
    default_int="--default-signal=INT"
    [ "$case" = hup-ignored ] && trap '' HUP
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=$platform \
        ORVIDA_SIM="$work/scenario.json" \
        LSAN_OPTIONS="suppressions=$work/lsan.supp" ASAN_OPTIONS="fast_unwind_on_malloc=0" \
        exec env "$default_int" ./Orvida
) >"$work/output.txt" 2>&1 &
station=$!

stored() {
    [ -f "$db" ] && sqlite3 -readonly "$db" "SELECT count(*) FROM Record" 2>/dev/null || echo 0
}

case "$case" in
    term-during-verdict | display-lost)
        wait_for_log "(Orvida::verifyInThread)  Verify Success!" 60
        [ "$(stored)" = 0 ] || fail "the record was stored before the end came; the test came too late"
        if [ "$case" = display-lost ]; then
            kill -TERM "$xserver"
        else
            kill -TERM "$station"
        fi
        ;;
    term-during-start)
        wait_for_log "is missing: asking whether to start a new one there." 60
        kill -TERM "$station"
        ;;
    display-lost-during-start)
        wait_for_log "Checking every page of" 60
        sleep 0.3
        kill -TERM "$xserver"
        ;;
    hup-ignored)
        wait_for_log "(Orvida::verifyInThread)  Verify Thread Has Start!" 60
        kill -HUP "$station"
        sleep 1
        kill -0 "$station" 2>/dev/null || fail "an ignored SIGHUP ended the station"
        logged "SIGHUP received" && fail "an ignored SIGHUP was served"
        kill -TERM "$station"
        ;;
    int-while-idle | hup-while-idle)
        wait_for_log "(Orvida::verifyInThread)  Verify Thread Has Start!" 60
        sleep 0.5
        [ "$case" = int-while-idle ] && kill -INT "$station" || kill -HUP "$station"
        ;;
    *) fail "no such case" ;;
esac

status=0
tries=600
while kill -0 "$station" 2>/dev/null; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "the program did not end within 30 seconds"
    sleep 0.05
done
wait "$station" || status=$?
station=""

if [ "$case" = display-lost-during-start ]; then
    # Qt ends the program itself when its display is gone, with exit code 1.
    [ "$status" -eq 1 ] || fail "the program ended with exit code $status"
    logged "(Orvida::endWithoutDisplay)  The display went away" || fail "the display's loss was not logged"
    logged "while the record database was being opened: it is left as it is" || fail "the open was not left"
    exec 7>&-
    wait "$holder" 2>/dev/null || true
    holder=""
    [ "$(cksum <"$db")" = "$sum_before" ] || fail "the record database was changed"
    [ ! -e "$db-closed" ] || fail "the record database was stamped: $(cat "$db-closed")"
    echo "station end ($case): ended without waiting for the store, the file untouched"
    exit 0
fi

if [ "$case" = term-during-start ]; then
    [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
    [ ! -e "$db" ] || fail "a new record database was made in the missing one's place"
    logged "(Orvida::requestEnd)  SIGTERM received: the station closes." || fail "the signal was not logged"
    logged "The station ends rather than make a new record database." || fail "the box was not answered"
    logged "(Orvida::closeEvent)  Orvida Closed" || fail "the close was not logged"
    logged "Verify Thread Has Start!" && fail "the station started all the same"
    echo "station end ($case): the start's box answered, the station closed"
    exit 0
fi

[ -f "$db" ] || fail "no record database at $db"
[ ! -s "$db-wal" ] || fail "the record database was left with its write-ahead log"
[ "$(head -n 1 "$db-closed" 2>/dev/null)" = "orvida-clean-close 1" ] ||
    fail "the record database was not stamped as closed cleanly: $(cat "$db-closed" 2>/dev/null)"

case "$case" in
    term-during-verdict)
        [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
        logged "(Orvida::requestEnd)  SIGTERM received: the station closes." || fail "the signal was not logged"
        logged "(Orvida::closeEvent)  Orvida Closed" || fail "the close was not logged"
        ;;
    hup-ignored)
        [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
        logged "(Orvida::requestEnd)  SIGTERM received: the station closes." || fail "the signal was not logged"
        logged "(Orvida::closeEvent)  Orvida Closed" || fail "the close was not logged"
        ;;
    int-while-idle | hup-while-idle)
        [ "$status" -eq 0 ] || fail "the program ended with exit code $status"
        name=$(echo "$case" | sed 's/-.*//' | tr a-z A-Z)
        logged "(Orvida::requestEnd)  SIG$name received: the station closes." || fail "the signal was not logged"
        logged "(Orvida::closeEvent)  Orvida Closed" || fail "the close was not logged"
        ;;
    display-lost)
        # Qt ends the program itself when its display is gone, with exit code 1.
        [ "$status" -eq 1 ] || fail "the program ended with exit code $status"
        logged "(Orvida::endWithoutDisplay)  The display went away" || fail "the display's loss was not logged"
        logged "(Orvida::endWithoutDisplay)  Record database closed." || fail "the store was not closed"
        ;;
esac

if [ "$case" = term-during-verdict ] || [ "$case" = display-lost ]; then
    row=$(sqlite3 -separator '|' "$db" "SELECT Id, Number, VerifyScore FROM Record")
    [ "$row" = "1|110101199003070028|80" ] || fail "Record holds \"$row\" instead of the verdict shown"
else
    [ "$(stored)" = 0 ] || fail "a record was stored without a card"
fi
echo "station end ($case): ended through its close, the store stamped"
