// What a worksheet holds until it is saved: cells, column widths, row heights, and the pixel
// geometry that positions and saved anchors share.
#ifndef ORVIDA_EXCEL_SHEET_STORE_H
#define ORVIDA_EXCEL_SHEET_STORE_H

#include "excelauto.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace excel {

enum class HAlign : std::uint8_t { General, Left, Center, Right };
enum class VAlign : std::uint8_t { Bottom, Top, Center };

struct CellFormat {
    bool wrap = false;
    HAlign horizontal = HAlign::General;
    VAlign vertical = VAlign::Bottom;

    bool isDefault() const
    {
        return !wrap && horizontal == HAlign::General && vertical == VAlign::Bottom;
    }
    int key() const { return (wrap ? 1 : 0) | int(horizontal) << 1 | int(vertical) << 3; }
};

struct Worksheet::Cell {
    enum class Kind : std::uint8_t { Empty, Number, Text, Boolean };
    Kind kind = Kind::Empty;
    bool boolean = false;
    double number = 0;
    QString text;
    CellFormat format;

    bool isBlank() const { return kind == Kind::Empty && format.isDefault(); }
};

// Pixel sizes as the saved file's readers compute them for the default font.
int columnPixels(double widthChars);
int rowPixels(double heightPoints);
constexpr double kPointsPerPixel = 0.75;

class Worksheet::Store {
public:
    using Cell = Worksheet::Cell;

    // Rows and columns are 0-based here.
    static std::uint64_t key(int row, int column)
    {
        return std::uint64_t(row) << 32 | std::uint32_t(column);
    }
    static int rowOf(std::uint64_t key) { return int(key >> 32); }
    static int columnOf(std::uint64_t key) { return int(key & 0xffffffffu); }

    const Cell *find(int row, int column) const;
    Cell &at(int row, int column);
    // Drops a cell that carries neither a value nor a format.
    void tidy(int row, int column);
    const std::map<std::uint64_t, Cell> &cells() const { return m_cells; }

    double columnWidth(int column) const;
    void setColumnWidth(int column, double width);
    const std::map<int, double> &columnWidths() const { return m_columnWidths; }

    double rowHeight(int row) const;
    void setRowHeight(int row, double height);
    const std::map<int, double> &rowHeights() const { return m_rowHeights; }

    std::int64_t columnLeftPixels(int column) const;
    std::int64_t rowTopPixels(int row) const;
    // The column (row) that holds pixel x (y) of the sheet, and the offset into it.
    int columnAtPixel(std::int64_t x, int &offset) const;
    int rowAtPixel(std::int64_t y, int &offset) const;

private:
    void addRowDelta(int row, int delta);

    std::map<std::uint64_t, Cell> m_cells;
    std::map<int, double> m_columnWidths;
    std::map<int, double> m_rowHeights;
    // Fenwick tree of each row's pixel height minus the default, so that the top of row n
    // costs log(n) even on sheets with a custom height on every row.
    std::vector<std::int32_t> m_rowDelta;
};

} // namespace excel

#endif
