// Reads a saved .xlsx back from the outside, for tests: python3's zipfile checks and unpacks the
// zip and the parts are parsed as XML, so nothing of the writer is trusted.
#ifndef ORVIDA_TESTS_XLSX_READER_H
#define ORVIDA_TESTS_XLSX_READER_H

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

namespace xlsxtest {

struct CellData {
    QString type;        // "s" shared string, "n" number, "b" boolean, "" blank
    QString text;        // the string, or the number or boolean as written
    int style = 0;       // index into the cell formats
};

struct CellStyle {
    bool wrap = false;
    QString horizontal;  // "" when not set
    QString vertical;
};

struct Anchor {
    int fromColumn = 0, fromColumnOffset = 0, fromRow = 0, fromRowOffset = 0;  // 0-based, EMU
    int toColumn = 0, toRow = 0;
    qint64 cx = 0, cy = 0;                                                     // EMU
};

class Workbook {
public:
    // Loads the first worksheet of `path`; false (with error()) when it cannot be read.
    bool load(const QString &path);
    QString error() const { return m_error; }

    QStringList members() const { return m_members; }
    QByteArray member(const QString &name) const;

    // Keyed by cell reference, e.g. "H2".
    QMap<QString, CellData> cells;
    // 1-based column -> width as written, 1-based row -> height as written.
    QMap<int, double> columnWidths;
    QMap<int, double> rowHeights;
    QVector<CellStyle> styles;
    QVector<Anchor> pictures;
    int mediaCount = 0;

    QString text(const QString &ref) const;   // the cell's shown text
    CellStyle style(const QString &ref) const;

    // The members whose bytes differ from `other`'s, or that only one of the two has; the
    // document properties, which hold the time of the save, are left out.
    QStringList differencesFrom(const Workbook &other) const;

private:
    QString m_path;
    QString m_error;
    QStringList m_members;
    QMap<QString, QByteArray> m_parts;
};

} // namespace xlsxtest

#endif
