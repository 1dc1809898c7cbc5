#!/bin/sh
# Starts the station program as an operator would, from its folder, with a fresh home and
# settings folder, on simulated devices that present one matching card; the program closes its
# window once the record is stored (ORVIDA_CLOSE_AFTER_RECORDS). Then checks what it left: exit
# code 0, the database closed cleanly, the one row in Record (read with sqlite3), the screenshot,
# and the log's start and close lines.
#   station_run_test.sh <program folder> <folder of the demo pictures>
set -eu
bin=$1
pictures=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/config"

fail() {
    echo "station run: $*" >&2
    [ -f "$work/output.txt" ] && sed -n '1,200p' "$work/output.txt" >&2
    for log in "$work"/config/Orvida/*.log; do [ -f "$log" ] && cat "$log" >&2; done
    exit 1
}

cat > "$work/scenario.json" <<JSON
{
    "cameras": [
        {"name": "Face camera", "role": "assist", "frames": ["$pictures/live_1.png"], "fps": 10,
         "faceBox": [0.32, 0.1, 0.36, 0.8]},
        {"name": "Infrared camera", "role": "infrared", "frames": ["$pictures/infrared_1.png"], "fps": 10},
        {"name": "Document camera", "role": "main", "frames": ["$pictures/desk.png"], "fps": 2}
    ],
    "face": {"init": 0, "ms": 20},
    "reader": {"default": 0, "readMs": 20},
    "cards": [
        {"afterMs": 500, "name": "MEI LIN", "gender": "F", "nation": "Han", "birthDate": "1990-03-07",
         "address": "12 Demo Road, Sample City", "number": "110101199003070028",
         "office": "Demo City Office", "validStart": "2015-03-01", "validEnd": "2035-03-01",
         "chipSerial": "5A3C91E0", "photo": "$pictures/photo_1.png",
         "cardImage": "$pictures/card_front_1.png", "secondImage": "$pictures/card_back.png", "score": 87}
    ],
    "repeatCards": false
}
JSON

# In the sanitizer build, what Qt's offscreen platform and fontconfig keep until exit is no leak
# of ours (the same list the test programs carry); full stacks let the list match.
cat > "$work/lsan.supp" <<SUPP
leak:libfontconfig.so
leak:libqoffscreen.so
leak:QPlatformScreen::QPlatformScreen
leak:QScreen::QScreen
leak:QWindowSystemInterface::handleScreenAdded
leak:QGuiApplicationPrivate::createPlatformIntegration
SUPP

status=0
(
    cd "$bin"
    HOME="$work/home" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen \
        ORVIDA_SIM="$work/scenario.json" ORVIDA_CLOSE_AFTER_RECORDS=1 \
        LSAN_OPTIONS="suppressions=$work/lsan.supp" ASAN_OPTIONS="fast_unwind_on_malloc=0" \
        timeout 60 ./Orvida
) >"$work/output.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the program ended with exit code $status"

db="$work/home/Documents/Orvida/VerifyRecord.db"
[ -f "$db" ] || fail "no record database at $db"
# Closed cleanly: its log folded in, and the stamp that spares the next start the page check.
[ ! -e "$db-wal" ] || fail "the record database was left with its write-ahead log"
[ -f "$db-closed" ] || fail "the record database was not stamped as closed cleanly"
row=$(sqlite3 -separator '|' "$db" "SELECT Id, VerifyMode, Name, Gender, Nation, BirthDate, Address, Number,
    SignOffice, ValidDate, ChipSerialNumber, VerifyThreshold, VerifyScore, VerifyResult FROM Record")
expected="1|人证核验|MEI LIN|F|Han|1990.03.07|12 Demo Road, Sample City|110101199003070028|Demo City Office|2015.03.01-2035.03.01|5A3C91E0|60|87|通过"
[ "$row" = "$expected" ] || fail "Record holds
$row
instead of
$expected"
images=$(sqlite3 "$db" "SELECT hex(substr(CardImage, 1, 2)) || hex(substr(FaceImage, 1, 2))
    || hex(substr(ScreenshotImage, 1, 2)) FROM Record")
[ "$images" = "424D424D424D" ] || fail "the record's images are not BMP files ($images)"
sqlite3 "$db" "SELECT VerifyTime FROM Record" | grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$' ||
    fail "the verify time is not yyyy-MM-dd hh:mm:ss"

shot="$work/home/Documents/Orvida/Screenshot/110101199003070028.jpg"
[ -s "$shot" ] || fail "no screenshot at $shot"
[ "$(head -c 3 "$shot" | od -An -tx1 | tr -d ' \n')" = "ffd8ff" ] || fail "the screenshot is not a JPEG file"

logs=$(cat "$work"/config/Orvida/*.log 2>/dev/null) || fail "no log file in $work/config/Orvida"
echo "$logs" | grep -Fq "(Orvida::Orvida)  Orvida App Start..." || fail "the log has no start line"
echo "$logs" | grep -Fq "(Orvida::closeEvent)  Orvida Closed" || fail "the log has no close line"
for sound in VerifySuccess VerifyFail; do
    wav="$bin/Resources/sounds/$sound.wav"
    [ "$(head -c 4 "$wav" 2>/dev/null)" = "RIFF" ] || fail "no result sound at $wav"
done
echo "station run: one card verified, stored, screenshot saved, closed cleanly"
