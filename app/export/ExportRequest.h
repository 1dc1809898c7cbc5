// One export asked for by the record browser, with everything the run needs. The browser builds
// it when the operator starts an export and hands it to the export thread by value, so a later
// request can neither change nor free what a waiting or running export uses.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

struct ExportRequest {
    enum Kind {
        Workbook,      // one .xlsx workbook, one row per record
        Images,        // the card and face image of each record as two PNG files
        ImageSheets,   // one page-sized sheet per record with both images side by side
    };

    Kind kind = Workbook;
    // The workbook file, or the file name pattern of the image files.
    QString path;
    // Every record of the store; otherwise only the records with these Ids.
    bool exportAll = true;
    QVector<int> ids;
    // Newest record first (highest Id), else the database's own order.
    bool timeReversedOrder = true;
};

Q_DECLARE_METATYPE(ExportRequest)
