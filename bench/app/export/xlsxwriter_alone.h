// The workbook export as a developer would write it with libxlsxwriter alone: the measure the
// export benchmark holds the station's export against.
#pragma once

#include <QString>

class VerifyRecord;

// Writes every record of `store`, newest first, to the workbook `path`: the same header, column
// widths, row heights, cells and cell formats as the station's export, and each stored BMP
// decoded and encoded as the same JPEG (quality 90, 96 dpi), inserted from memory and centred on
// its cell; one record after another on the calling thread. False, with `error`, on a failure.
bool exportWithLibxlsxwriterAlone(VerifyRecord &store, const QString &path, QString &error);
