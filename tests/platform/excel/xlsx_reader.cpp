/*
 * Reads an .xlsx back for tests by handing the zip to python3, which checks every member's
 * checksum and streams each member back as name, size and bytes. load splits that stream into
 * m_parts and m_members, then parses the shared strings, the cell formats, the first worksheet and
 * the first drawing, in that order. The shared strings must come before the worksheet, because
 * cells of type "s" are turned into text while the sheet is parsed. text, style and
 * differencesFrom read the maps and lists that load fills.
 */
#include "xlsx_reader.h"

#include <QProcess>
#include <QXmlStreamReader>

namespace xlsxtest {

namespace {

// Runs python3 with the given arguments and returns its standard output. A run that outlasts 30
// seconds, crashes or exits non-zero returns an empty array instead, and leaves its standard error
// in error, or a fixed message when that is empty.
QByteArray runPython(const QStringList &arguments, QString &error)
{
    QProcess process;
    process.start(QStringLiteral("python3"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        error = QString::fromUtf8(process.readAllStandardError());
        if (error.isEmpty())
            error = QStringLiteral("python3 did not run");
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// Checks every member's checksum, then writes each as "name NUL size NUL bytes".
const char *kDump = "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "bad = z.testzip()\n"
                    "if bad: sys.exit('bad member ' + bad)\n"
                    "out = sys.stdout.buffer\n"
                    "for name in z.namelist():\n"
                    "    data = z.read(name)\n"
                    "    out.write(name.encode() + b'\\0' + str(len(data)).encode() + b'\\0' + data)\n";

} // namespace

// Returns the member's bytes as unpacked, or an empty array for a name the archive does not hold.
QByteArray Workbook::member(const QString &name) const
{
    return m_parts.value(name);
}

// Builds the union of both member lists, this one's order first and the other's extra names after
// it, then keeps each name that is missing from either side or whose bytes differ. For example,
// members {a, b} against {b, c} with equal b give {a, c}.
QStringList Workbook::differencesFrom(const Workbook &other) const
{
    QStringList names = m_members;
    for (const QString &name : other.m_members) {
        if (!names.contains(name))
            names << name;
    }
    QStringList differing;
    for (const QString &name : names) {
        // This member holds the time of the save, which would otherwise make two saves of the same
        // content differ.
        if (name == QLatin1String("docProps/core.xml"))
            continue;
        if (!m_parts.contains(name) || !other.m_parts.contains(name) || member(name) != other.member(name))
            differing << name;
    }
    return differing;
}

bool Workbook::load(const QString &path)
{
    m_path = path;
    // The script text goes in with -c and the path becomes sys.argv[1]; a failed checksum makes
    // the script exit with the member's name on standard error.
    const QByteArray dump = runPython({QStringLiteral("-c"), QString::fromLatin1(kDump), path}, m_error);
    // An empty dump covers both a failed run and an archive with no members, and load reports
    // false in either case.
    if (dump.isEmpty())
        return false;
    // Each record is name, NUL, decimal size, NUL, then exactly size bytes. The cursor therefore
    // jumps past the bytes rather than searching for the next NUL, which member data may itself
    // contain. For "a.xml\0" "3\0" "abc" starting at 0: nameEnd is 5, sizeEnd is 7, size is 3, and
    // the next record starts at 11.
    for (qsizetype at = 0; at < dump.size();) {
        const qsizetype nameEnd = dump.indexOf('\0', at);
        const qsizetype sizeEnd = dump.indexOf('\0', nameEnd + 1);
        if (nameEnd < 0 || sizeEnd < 0) {
            m_error = QStringLiteral("unreadable listing");
            return false;
        }
        // The script encodes names as UTF-8, so decoding them the same way keeps non-ASCII names
        // intact.
        const QString name = QString::fromUtf8(dump.mid(at, nameEnd - at));
        const qsizetype size = dump.mid(nameEnd + 1, sizeEnd - nameEnd - 1).toLongLong();
        m_parts.insert(name, dump.mid(sizeEnd + 1, size));
        m_members << name;
        at = sizeEnd + 1 + size;
    }
    for (const QString &m : m_members) {
        if (m.startsWith(QLatin1String("xl/media/")))
            ++mediaCount;
    }

    QStringList shared;
    // Each si element starts a new shared string, and every t inside it is appended, so rich-text
    // runs split over several t elements come back as one string. The list index matches the
    // number that a cell of type s stores.
    if (m_members.contains(QStringLiteral("xl/sharedStrings.xml"))) {
        QXmlStreamReader xml(member(QStringLiteral("xl/sharedStrings.xml")));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
                shared << QString();
            else if (xml.isStartElement() && xml.name() == QLatin1String("t"))
                shared.last() += xml.readElementText();
        }
    }

    {
        QXmlStreamReader xml(member(QStringLiteral("xl/styles.xml")));
        // Only xf elements inside cellXfs are cell formats. The flag keeps out any other xf, so
        // the vector index equals a cell's s attribute.
        bool inXfs = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs"))
                inXfs = true;
            else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
                inXfs = false;
            else if (inXfs && xml.isStartElement() && xml.name() == QLatin1String("xf"))
                styles.append(CellStyle());
            else if (inXfs && xml.isStartElement() && xml.name() == QLatin1String("alignment")) {
                const auto a = xml.attributes();
                styles.last().wrap = a.value(QLatin1String("wrapText")) == QLatin1String("1");
                styles.last().horizontal = a.value(QLatin1String("horizontal")).toString();
                styles.last().vertical = a.value(QLatin1String("vertical")).toString();
            }
        }
    }

    {
        QXmlStreamReader xml(member(QStringLiteral("xl/worksheets/sheet1.xml")));
        QString ref;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("col")) {
                const int min = a.value(QLatin1String("min")).toInt();
                const int max = a.value(QLatin1String("max")).toInt();
                // A col element covers the 1-based range min to max, and every column in it gets
                // the same width; min 2 and max 4 set columns 2, 3 and 4.
                for (int c = min; c <= max; ++c)
                    columnWidths[c] = a.value(QLatin1String("width")).toDouble();
            } else if (xml.name() == QLatin1String("row") && a.hasAttribute(QLatin1String("ht"))) {
                // Only rows that state a height are recorded, keyed by the row number in r.
                rowHeights[a.value(QLatin1String("r")).toInt()] = a.value(QLatin1String("ht")).toDouble();
            } else if (xml.name() == QLatin1String("c")) {
                // The reference is kept so that the following v element, which carries no
                // reference of its own, lands in this cell. A cell without v keeps an empty type
                // and text.
                ref = a.value(QLatin1String("r")).toString();
                CellData cell;
                cell.type = a.value(QLatin1String("t")).toString();
                cell.style = a.value(QLatin1String("s")).toInt();
                cells[ref] = cell;
            } else if (xml.name() == QLatin1String("v")) {
                CellData &cell = cells[ref];
                const QString v = xml.readElementText();
                // A value with no t attribute is a number, so its type is filled in as n.
                if (cell.type.isEmpty())
                    cell.type = QStringLiteral("n");
                // For a shared string the value is an index into the list built above; an index
                // outside that list gives an empty string through value().
                cell.text = cell.type == QLatin1String("s") ? shared.value(v.toInt()) : v;
            }
        }
    }

    if (m_members.contains(QStringLiteral("xl/drawings/drawing1.xml"))) {
        QXmlStreamReader xml(member(QStringLiteral("xl/drawings/drawing1.xml")));
        // where tracks whether the reader is inside a from or a to marker, so the same col and row
        // element names go to the start or the end corner of the current anchor.
        enum { None, From, To } where = None;
        QString field;
        while (!xml.atEnd()) {
            xml.readNext();
            // name() gives the local name, so namespace prefixes on drawing elements do not affect
            // these comparisons.
            const QString name = xml.name().toString();
            // Each twoCellAnchor opens a new entry; markers and extents that come before any
            // anchor are skipped by the isEmpty checks below.
            if (xml.isStartElement() && name == QLatin1String("twoCellAnchor")) {
                pictures.append(Anchor());
            } else if (xml.isStartElement() && name == QLatin1String("from")) {
                where = From;
            } else if (xml.isStartElement() && name == QLatin1String("to")) {
                where = To;
            } else if (xml.isEndElement() && (name == QLatin1String("from") || name == QLatin1String("to"))) {
                where = None;
            } else if (xml.isStartElement() && where != None && !pictures.isEmpty()) {
                // readElementText consumes the child up to its end tag, so the next token read is
                // the following child or the marker's own end tag.
                const int value = xml.readElementText().toInt();
                Anchor &p = pictures.last();
                if (where == From && name == QLatin1String("col")) p.fromColumn = value;
                if (where == From && name == QLatin1String("colOff")) p.fromColumnOffset = value;
                if (where == From && name == QLatin1String("row")) p.fromRow = value;
                if (where == From && name == QLatin1String("rowOff")) p.fromRowOffset = value;
                if (where == To && name == QLatin1String("col")) p.toColumn = value;
                if (where == To && name == QLatin1String("row")) p.toRow = value;
            } else if (xml.isStartElement() && name == QLatin1String("ext") && !pictures.isEmpty()
                       && xml.attributes().hasAttribute(QLatin1String("cx"))) {
                // Only an ext that carries cx is taken as the picture's size in EMU; if an anchor
                // holds more than one, the last one wins.
                pictures.last().cx = xml.attributes().value(QLatin1String("cx")).toLongLong();
                pictures.last().cy = xml.attributes().value(QLatin1String("cy")).toLongLong();
            }
        }
    }
    return true;
}

QString Workbook::text(const QString &ref) const
{
    // A reference with no cell gives the empty text of a default CellData.
    return cells.value(ref).text;
}

CellStyle Workbook::style(const QString &ref) const
{
    // A missing cell has style 0, so it reports the first cell format, or a default CellStyle when
    // the index is outside styles.
    return styles.value(cells.value(ref).style);
}

} // namespace xlsxtest
