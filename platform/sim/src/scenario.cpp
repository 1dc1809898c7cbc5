// The scenario parser: strict, so that a typing error in a scenario shows as a clear message
// naming the place, never as a device that quietly behaves otherwise.
#include "zsim/scenario.hpp"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zsim {

namespace {

// The one exception type the helpers below throw. parseScenario catches only this type and turns
// its message into the error text, so any other exception passes through.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every message has the form "<place>: <problem>". The place is the JSON path the callers build
// up, such as cameras[1].faceBox[2], so the message points at the exact value.
[[noreturn]] void fail(const QString &where, const QString &what)
{
    throw Error((where + ": " + what).toStdString());
}

// Refuses any key outside the allowed set, so a misspelt key fails at its place instead of being
// ignored. Keys are compared with case.
void onlyKeys(const QJsonObject &object, const QString &where, const QSet<QString> &allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key()))
            fail(where, QStringLiteral("unknown key \"%1\"").arg(it.key()));
    }
}

QJsonObject asObject(const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        fail(where, QStringLiteral("expected an object"));
    return value.toObject();
}

QJsonArray asArray(const QJsonValue &value, const QString &where)
{
    if (!value.isArray())
        fail(where, QStringLiteral("expected an array"));
    return value.toArray();
}

// Accepts only a JSON number with no fraction inside [low, high]. For example, 3 and 3.0 give 3,
// while 2.5 fails as not whole. A text such as "3" reads as NaN, which fails both the isDouble and
// the floor test before the range check.
int asInt(const QJsonValue &value, const QString &where, int low, int high)
{
    const double d = value.toDouble(std::nan(""));
    if (!value.isDouble() || std::floor(d) != d)
        fail(where, QStringLiteral("expected a whole number"));
    if (d < low || d > high)
        fail(where, QStringLiteral("expected a number from %1 to %2").arg(low).arg(high));
    return static_cast<int>(d);
}

// Takes any JSON number in [low, high], fractions allowed. The negated test also refuses a NaN,
// which would pass a plain "d < low || d > high" check.
double asNumber(const QJsonValue &value, const QString &where, double low, double high)
{
    if (!value.isDouble())
        fail(where, QStringLiteral("expected a number"));
    const double d = value.toDouble();
    if (!(d >= low && d <= high))
        fail(where, QStringLiteral("expected a number from %1 to %2").arg(low).arg(high));
    return d;
}

bool asBool(const QJsonValue &value, const QString &where)
{
    if (!value.isBool())
        fail(where, QStringLiteral("expected true or false"));
    return value.toBool();
}

QString asString(const QJsonValue &value, const QString &where)
{
    if (!value.isString())
        fail(where, QStringLiteral("expected a text"));
    return value.toString();
}

// Resolves a relative name against the scenario file's folder, not the working directory. It
// returns the absolute path of an existing regular file. An empty name, a folder or a missing file
// fails.
std::string asFile(const QJsonValue &value, const QString &where, const QString &folder)
{
    const QString name = asString(value, where);
    if (name.isEmpty())
        fail(where, QStringLiteral("expected a file name"));
    const QFileInfo info(QFileInfo(name).isAbsolute() ? name : folder + "/" + name);
    if (!info.isFile())
        fail(where, QStringLiteral("file \"%1\" not found").arg(info.filePath()));
    return info.absoluteFilePath().toStdString();
}

// A script may be written three ways: a single value, giving a one-value script; an array of
// values; or an object with "sequence" and an optional "repeat". `one` parses and checks each
// value with its element path, as in face.scores[2]. repeat keeps the Script default unless the
// object form sets it.
template <class T, class F>
Script<T> asScript(const QJsonValue &value, const QString &where, F one)
{
    Script<T> script;
    QJsonArray values;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        onlyKeys(object, where, {"sequence", "repeat"});
        values = asArray(object.value("sequence"), where + ".sequence");
        if (object.contains("repeat"))
            script.repeat = asBool(object.value("repeat"), where + ".repeat");
    } else if (value.isArray()) {
        values = value.toArray();
    } else {
        script.values.push_back(one(value, where));
        return script;
    }
    // An empty array or sequence is refused, so every parsed script holds at least one value.
    if (values.isEmpty())
        fail(where, QStringLiteral("expected at least one value"));
    for (int i = 0; i < values.size(); ++i)
        script.values.push_back(one(values.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
    return script;
}

// Each subtype gets the bit of its place in the list: YUY2 1, MJPG 2, UYVY 4, RGB24 8, H264 16.
// Names are compared with case.
int subtypeBit(const QString &name, const QString &where)
{
    static const QStringList names = {"YUY2", "MJPG", "UYVY", "RGB24", "H264"};
    const int i = names.indexOf(name);
    if (i < 0)
        fail(where, QStringLiteral("unknown subtype \"%1\" (expected YUY2, MJPG, UYVY, RGB24 or H264)").arg(name));
    return 1 << i;
}

// Each entry must be a [width, height] pair of whole numbers from 1 to 16384. An empty list passes
// and gives no resolutions.
std::vector<Resolution> parseResolutionList(const QJsonValue &value, const QString &where)
{
    const QJsonArray list = asArray(value, where);
    std::vector<Resolution> out;
    for (int i = 0; i < list.size(); ++i) {
        const QString at = QStringLiteral("%1[%2]").arg(where).arg(i);
        const QJsonArray pair = asArray(list.at(i), at);
        if (pair.size() != 2)
            fail(at, QStringLiteral("expected [width, height]"));
        out.push_back({asInt(pair.at(0), at + "[0]", 1, 16384), asInt(pair.at(1), at + "[1]", 1, 16384)});
    }
    return out;
}

// Maps the role text to 1, 2 or 3. Any other text reaches fail, which never returns, so no return
// statement follows it.
int parseRole(const QJsonValue &value, const QString &where)
{
    const QString role = asString(value, where);
    if (role == "main")
        return 1;
    if (role == "assist")
        return 2;
    if (role == "infrared")
        return 3;
    fail(where, QStringLiteral("expected \"main\", \"assist\" or \"infrared\""));
}

// Builds one camera. `index` is its place in the cameras array; it serves both as its number and
// in its default name, "Camera <index>". "role" is the only required key.
Camera parseCamera(const QJsonValue &value, int index, const QString &folder)
{
    const QString where = QStringLiteral("cameras[%1]").arg(index);
    const QJsonObject o = asObject(value, where);
    onlyKeys(o, where, {"name", "role", "present", "subtypes", "resolutions", "frames", "fps", "face", "faceBox",
                        "faceImage"});
    Camera c;
    c.index = index;
    c.name = o.contains("name") ? asString(o.value("name"), where + ".name").toStdString()
                                : QStringLiteral("Camera %1").arg(index).toStdString();
    if (!o.contains("role"))
        fail(where, QStringLiteral("missing \"role\""));
    c.role = parseRole(o.value("role"), where + ".role");
    if (o.contains("present"))
        c.present = asBool(o.value("present"), where + ".present");

    c.subtypes = 0;
    if (o.contains("subtypes")) {
        const QJsonArray list = asArray(o.value("subtypes"), where + ".subtypes");
        if (list.isEmpty())
            fail(where + ".subtypes", QStringLiteral("expected at least one subtype"));
        for (int i = 0; i < list.size(); ++i) {
            const QString at = QStringLiteral("%1.subtypes[%2]").arg(where).arg(i);
            c.subtypes |= subtypeBit(asString(list.at(i), at), at);
        }
    } else {
        // Without "subtypes" the camera offers only MJPG, bit 2.
        c.subtypes = 2;
    }

    // Subtypes are settled before resolutions because the object form below may name only subtypes
    // already chosen.
    const QJsonValue res = o.value("resolutions");
    // Object form: one list per named subtype. A chosen subtype that the object leaves out gets no
    // entry in c.resolutions.
    if (res.isObject()) {
        const QJsonObject bySubtype = res.toObject();
        for (auto it = bySubtype.begin(); it != bySubtype.end(); ++it) {
            const QString at = where + ".resolutions." + it.key();
            const int bit = subtypeBit(it.key(), at);
            if (!(c.subtypes & bit))
                fail(at, QStringLiteral("subtype is not in \"subtypes\""));
            c.resolutions[bit] = parseResolutionList(it.value(), at);
        }
    } else {
        // Array form, or no key: the same list goes to every chosen subtype. A missing key gives
        // the single 640x480 resolution.
        const std::vector<Resolution> all = res.isUndefined() ? std::vector<Resolution>{{640, 480}}
                                                              : parseResolutionList(res, where + ".resolutions");
        // The loop visits the five bits, 1 to 16, that subtypeBit can give.
        for (int bit = 1; bit <= 16; bit <<= 1) {
            if (c.subtypes & bit)
                c.resolutions[bit] = all;
        }
    }

    if (o.contains("frames")) {
        const QJsonValue frames = o.value("frames");
        // Either a single file name or an array of names. The array may be empty.
        if (frames.isString()) {
            c.frames.push_back(asFile(frames, where + ".frames", folder));
        } else {
            const QJsonArray list = asArray(frames, where + ".frames");
            for (int i = 0; i < list.size(); ++i)
                c.frames.push_back(asFile(list.at(i), QStringLiteral("%1.frames[%2]").arg(where).arg(i), folder));
        }
    }
    if (o.contains("fps"))
        c.fps = asNumber(o.value("fps"), where + ".fps", 0.1, 240.0);
    if (o.contains("face"))
        c.face = asScript<bool>(o.value("face"), where + ".face", asBool);
    // Four fractions of the frame: x, y, width and height, each in [0, 1]. Width and height must
    // be above zero and the box must end inside the frame, with 1e-9 of slack for rounding. For
    // example, [0.25, 0.25, 0.5, 0.5] passes, while [0.6, 0, 0.5, 0.5] fails because 0.6 + 0.5 =
    // 1.1.
    if (o.contains("faceBox")) {
        const QJsonArray box = asArray(o.value("faceBox"), where + ".faceBox");
        if (box.size() != 4)
            fail(where + ".faceBox", QStringLiteral("expected [x, y, width, height] as fractions of the frame"));
        for (int i = 0; i < 4; ++i)
            c.faceBox[i] = asNumber(box.at(i), QStringLiteral("%1.faceBox[%2]").arg(where).arg(i), 0.0, 1.0);
        if (c.faceBox[2] <= 0 || c.faceBox[3] <= 0 || c.faceBox[0] + c.faceBox[2] > 1.0 + 1e-9 ||
            c.faceBox[1] + c.faceBox[3] > 1.0 + 1e-9)
            fail(where + ".faceBox", QStringLiteral("the box must lie inside the frame and not be empty"));
    }
    if (o.contains("faceImage"))
        c.faceImage = asFile(o.value("faceImage"), where + ".faceImage", folder);
    return c;
}

// "YYYY-MM-DD" into the three numeric fields; "" gives three zeros (a card without an end).
void putDate(Card &card, const QJsonValue &value, const QString &where, int firstField)
{
    const QString text = asString(value, where);
    if (text.isEmpty()) {
        for (int i = 0; i < 3; ++i)
            card.fields[firstField + i] = "0";
        return;
    }
    // The pattern is one to four digits, then one or two, then one or two, joined by hyphens. The
    // digits are stored as written, without padding or trimming.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        fail(where, QStringLiteral("expected a date as \"YYYY-MM-DD\" or \"\""));
    // The three groups fill firstField and the two fields after it. So birthDate takes fields 4 to
    // 6, validStart 10 to 12 and validEnd 13 to 15.
    for (int i = 0; i < 3; ++i)
        card.fields[firstField + i] = m.captured(i + 1).toStdString();
}

// Builds one card from known keys only. Fields the scenario does not set keep the value a default
// Card gives them.
Card parseCard(const QJsonValue &value, int index, const QString &folder)
{
    const QString where = QStringLiteral("cards[%1]").arg(index);
    const QJsonObject o = asObject(value, where);
    onlyKeys(o, where, {"afterPolls", "afterMs", "name", "gender", "nation", "birthDate", "address", "number", "office",
                        "validStart", "validEnd", "chipSerial", "fields", "photo", "cardImage", "secondImage",
                        "score"});
    Card card;
    // Each text key paired with the card field index it fills.
    static const std::pair<const char *, int> texts[] = {{"name", 1},   {"gender", 2}, {"nation", 3},
                                                         {"address", 7}, {"number", 8}, {"office", 9},
                                                         {"chipSerial", 21}};
    for (const auto &[key, field] : texts) {
        if (o.contains(key))
            card.fields[field] = asString(o.value(key), where + "." + key).toStdString();
    }
    if (o.contains("birthDate"))
        putDate(card, o.value("birthDate"), where + ".birthDate", 4);
    if (o.contains("validStart"))
        putDate(card, o.value("validStart"), where + ".validStart", 10);
    if (o.contains("validEnd"))
        putDate(card, o.value("validEnd"), where + ".validEnd", 13);
    // Raw fields are applied after the named keys and dates, so an index given both ways takes the
    // raw value. Each key must be a decimal index from 1 to 21, so "0", "22" or "name" fail.
    if (o.contains("fields")) {
        const QJsonObject raw = asObject(o.value("fields"), where + ".fields");
        for (auto it = raw.begin(); it != raw.end(); ++it) {
            bool ok = false;
            const int field = it.key().toInt(&ok);
            if (!ok || field < 1 || field > 21)
                fail(where + ".fields", QStringLiteral("\"%1\" is not a field index from 1 to 21").arg(it.key()));
            card.fields[field] = asString(it.value(), where + ".fields." + it.key()).toStdString();
        }
    }
    if (o.contains("photo"))
        card.photo = asFile(o.value("photo"), where + ".photo", folder);
    if (o.contains("cardImage"))
        card.cardImage = asFile(o.value("cardImage"), where + ".cardImage", folder);
    if (o.contains("secondImage"))
        card.secondImage = asFile(o.value("secondImage"), where + ".secondImage", folder);
    // score ranges from 0 to 100. afterPolls and afterMs, each up to 1000000000, are the waits
    // that takeCard checks before handing out this card.
    if (o.contains("score"))
        card.score = asInt(o.value("score"), where + ".score", 0, 100);
    if (o.contains("afterPolls"))
        card.afterPolls = asInt(o.value("afterPolls"), where + ".afterPolls", 0, 1000000000);
    if (o.contains("afterMs"))
        card.afterMs = asInt(o.value("afterMs"), where + ".afterMs", 0, 1000000000);
    return card;
}

// Case folding for plug-in names, which match the fixed list without case and are stored in lower
// case.
QString lower(const QString &s)
{
    return s.toLower();
}

} // namespace

// The fixed list of plug-in names a scenario may configure. It is built once and returned by
// reference.
const std::vector<std::string> &pluginNames()
{
    static const std::vector<std::string> names = {"idcard_alven.dll",  "reader_bosk.dll",   "reader_carem.dll",
                                                   "reader_dutin.dll", "idcard_Dalmet.dll", "idcard_vantrel.dll"};
    return names;
}

// Parses scenario text. folderName is the folder that relative file names resolve against. Returns
// the scenario, or null with `error` set. `error` is cleared first, so it is empty on success.
std::shared_ptr<Scenario> parseScenario(const std::string &json, const std::string &folderName, std::string &error)
{
    error.clear();
    QJsonParseError parseError {};
    const QByteArray bytes = QByteArray::fromStdString(json);
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // The parser's byte offset is turned into a 1-based line and column. For example, with the
    // offset at 7 and the last newline before it at index 2, the line is the newline count plus
    // one and the column is 7 - 3 + 1 = 5.
    if (parseError.error != QJsonParseError::NoError) {
        const QByteArray before = bytes.left(parseError.offset);
        const int line = before.count('\n') + 1;
        const int column = parseError.offset - (before.lastIndexOf('\n') + 1) + 1;
        error = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(parseError.errorString()).toStdString();
        return nullptr;
    }
    if (!doc.isObject()) {
        error = "the scenario must be a JSON object";
        return nullptr;
    }
    const QString folder = QString::fromStdString(folderName);
    auto scenario = std::make_shared<Scenario>();
    scenario->folder = folderName;
    try {
        const QJsonObject root = doc.object();
        // Keys are read by name, not in file order, so the order of the steps below holds whatever
        // order the file uses.
        onlyKeys(root, "scenario", {"description", "cameras", "hotplug", "face", "reader", "cards", "repeatCards"});
        // The description is only checked to be text and is then dropped.
        if (root.contains("description"))
            asString(root.value("description"), "description");
        if (root.contains("cameras")) {
            const QJsonArray cameras = asArray(root.value("cameras"), "cameras");
            for (int i = 0; i < cameras.size(); ++i)
                scenario->cameras.push_back(parseCamera(cameras.at(i), i, folder));
        }
        // Hot-plug events are read after the cameras so that each event's camera index can be
        // checked against the camera count.
        if (root.contains("hotplug")) {
            const QJsonArray events = asArray(root.value("hotplug"), "hotplug");
            for (int i = 0; i < events.size(); ++i) {
                const QString where = QStringLiteral("hotplug[%1]").arg(i);
                const QJsonObject e = asObject(events.at(i), where);
                onlyKeys(e, where, {"atMs", "camera", "event"});
                HotplugEvent event;
                event.atMs = asInt(e.value("atMs"), where + ".atMs", 0, 1000000000);
                event.camera = asInt(e.value("camera"), where + ".camera", 0, 1000000);
                if (event.camera >= static_cast<int>(scenario->cameras.size()))
                    fail(where + ".camera", QStringLiteral("there is no camera %1").arg(event.camera));
                const QString kind = asString(e.value("event"), where + ".event");
                if (kind != "arrival" && kind != "removal")
                    fail(where + ".event", QStringLiteral("expected \"arrival\" or \"removal\""));
                event.arrival = kind == "arrival";
                scenario->hotplug.push_back(event);
            }
            // Events are ordered by time. The stable sort keeps file order among events with the
            // same atMs.
            std::stable_sort(scenario->hotplug.begin(), scenario->hotplug.end(),
                             [](const HotplugEvent &a, const HotplugEvent &b) { return a.atMs < b.atMs; });
        }
        if (root.contains("face")) {
            const QJsonObject face = asObject(root.value("face"), "face");
            onlyKeys(face, "face", {"init", "ms", "liveness", "scores"});
            if (face.contains("ms"))
                scenario->faceMs = asInt(face.value("ms"), "face.ms", 0, 10000);
            if (face.contains("init"))
                scenario->faceInit = asInt(face.value("init"), "face.init", -1000, 1000);
            // Liveness answers range from -2 to 1 and scores from -1 to 100. Each value is checked
            // at its own element path.
            const auto liveness = [](const QJsonValue &v, const QString &w) {
                const int answer = asInt(v, w, -2, 1);
                return answer;
            };
            if (face.contains("liveness"))
                scenario->liveness = asScript<int>(face.value("liveness"), "face.liveness", liveness);
            const auto score = [](const QJsonValue &v, const QString &w) { return asInt(v, w, -1, 100); };
            if (face.contains("scores"))
                scenario->scores = asScript<int>(face.value("scores"), "face.scores", score);
        }
        if (root.contains("reader")) {
            const QJsonObject reader = asObject(root.value("reader"), "reader");
            onlyKeys(reader, "reader", {"plugins", "default", "readMs"});
            if (reader.contains("plugins")) {
                const QJsonObject plugins = asObject(reader.value("plugins"), "reader.plugins");
                // Each plug-in name must match the fixed list without case. It is stored
                // lower-cased with a whole-number value from -1000 to 1000.
                for (auto it = plugins.begin(); it != plugins.end(); ++it) {
                    const QString where = "reader.plugins." + it.key();
                    const auto &known = pluginNames();
                    const bool isKnown = std::any_of(known.begin(), known.end(), [&](const std::string &n) {
                        return lower(QString::fromStdString(n)) == lower(it.key());
                    });
                    if (!isKnown)
                        fail(where, QStringLiteral("not a reader plug-in name"));
                    scenario->plugins[lower(it.key()).toStdString()] = asInt(it.value(), where, -1000, 1000);
                }
            }
            if (reader.contains("default"))
                scenario->pluginDefault = asInt(reader.value("default"), "reader.default", -1000, 1000);
            if (reader.contains("readMs"))
                scenario->readMs = asInt(reader.value("readMs"), "reader.readMs", 0, 10000);
        }
        if (root.contains("cards")) {
            const QJsonArray cards = asArray(root.value("cards"), "cards");
            for (int i = 0; i < cards.size(); ++i)
                scenario->cards.push_back(parseCard(cards.at(i), i, folder));
        }
        if (root.contains("repeatCards"))
            scenario->repeatCards = asBool(root.value("repeatCards"), "repeatCards");
    } catch (const Error &e) {
        error = e.what();
        return nullptr;
    }
    return scenario;
}

// Reads and parses a scenario file. On failure the error text is prefixed with the path. On
// success the scenario also records the file's absolute path, and its folder is the file's
// absolute folder.
std::shared_ptr<Scenario> loadScenario(const std::string &path, std::string &error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read the scenario file \"" + path + "\": " + file.errorString().toStdString();
        return nullptr;
    }
    // The size is checked before reading, so a file over 16 MB is never read into memory.
    if (file.size() > 16 * 1024 * 1024) {
        error = "the scenario file \"" + path + "\" is larger than 16 MB";
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    const std::string folder = QFileInfo(file).absolutePath().toStdString();
    std::shared_ptr<Scenario> scenario = parseScenario(bytes.toStdString(), folder, error);
    if (!scenario) {
        error = path + ": " + error;
        return nullptr;
    }
    scenario->file = QFileInfo(file).absoluteFilePath().toStdString();
    return scenario;
}

} // namespace zsim
