/*
 * Holds a sheet's cells in a map keyed by row and column, with sparse custom column widths and row
 * heights, and converts between cells and pixel positions. Only setRowHeight changes row heights,
 * and it also feeds a Fenwick tree of each row's pixel difference from the 20-pixel default, so a
 * row's top costs logarithmic steps and rowAtPixel can binary search over every row. Column
 * positions instead walk the sorted width map.
 */
#include "sheet_store.h"

#include <algorithm>

namespace excel {

namespace {
const int kDefaultColumnPixels = 64;
const int kDefaultRowPixels = 20;
} // namespace

int columnPixels(double widthChars)
{
    // Calibri 11: digits are 7 pixels wide and every column carries 5 pixels of padding, which
    // narrow columns share out instead.
    if (widthChars <= 0)
        return 0;
    if (widthChars < 1)
        return int(widthChars * 12 + 0.5);
    // Width 8.43 gives int(59.01 + 0.5) + 5 = 64 pixels, the default column; width 0.5 gives
    // int(6.5) = 6.
    return int(widthChars * 7 + 0.5) + 5;
}

int rowPixels(double heightPoints)
{
    if (heightPoints <= 0)
        return 0;
    // Points to pixels at 4/3, truncated: 15 points give 20 pixels, the default row.
    return int(4.0 / 3.0 * heightPoints);
}

const Worksheet::Cell *Worksheet::Store::find(int row, int column) const
{
    auto it = m_cells.find(key(row, column));
    return it == m_cells.end() ? nullptr : &it->second;
}

Worksheet::Cell &Worksheet::Store::at(int row, int column)
{
    // Creates an empty cell when none is stored yet.
    return m_cells[key(row, column)];
}

void Worksheet::Store::tidy(int row, int column)
{
    auto it = m_cells.find(key(row, column));
    // Dropping blank cells keeps the map as sparse as the sheet's content.
    if (it != m_cells.end() && it->second.isBlank())
        m_cells.erase(it);
}

double Worksheet::Store::columnWidth(int column) const
{
    auto it = m_columnWidths.find(column);
    return it == m_columnWidths.end() ? kDefaultColumnWidth : it->second;
}

void Worksheet::Store::setColumnWidth(int column, double width)
{
    m_columnWidths[column] = width;
}

double Worksheet::Store::rowHeight(int row) const
{
    auto it = m_rowHeights.find(row);
    return it == m_rowHeights.end() ? kDefaultRowHeight : it->second;
}

void Worksheet::Store::setRowHeight(int row, double height)
{
    // The tree gets the change in pixels against the old height: a 20-pixel row set to 30 points
    // (40 pixels) adds 20.
    const int before = rowPixels(rowHeight(row));
    m_rowHeights[row] = height;
    const int after = rowPixels(height);
    if (after != before)
        addRowDelta(row, after - before);
}

void Worksheet::Store::addRowDelta(int row, int delta)
{
    if (m_rowDelta.empty())
        m_rowDelta.assign(std::size_t(kMaxRows) + 1, 0);
    // i & (~i + 1) is the lowest set bit of i, so each step climbs to the next node that covers
    // this row.
    for (std::size_t i = std::size_t(row) + 1; i < m_rowDelta.size(); i += i & (~i + 1))
        m_rowDelta[i] += delta;
}

std::int64_t Worksheet::Store::rowTopPixels(int row) const
{
    // Adds the deltas of rows 0 to row - 1: with row 1 grown by 20, row 3's top is 60 + 20 = 80.
    std::int64_t top = std::int64_t(row) * kDefaultRowPixels;
    if (!m_rowDelta.empty()) {
        for (std::size_t i = std::size_t(row); i > 0; i -= i & (~i + 1))
            top += m_rowDelta[i];
    }
    return top;
}

std::int64_t Worksheet::Store::columnLeftPixels(int column) const
{
    std::int64_t left = std::int64_t(column) * kDefaultColumnPixels;
    // The map is ordered, so the walk stops at the first custom column not before this one.
    for (auto it = m_columnWidths.begin(); it != m_columnWidths.end() && it->first < column; ++it)
        left += columnPixels(it->second) - kDefaultColumnPixels;
    return left;
}

int Worksheet::Store::columnAtPixel(std::int64_t x, int &offset) const
{
    x = std::max<std::int64_t>(x, 0);
    int column = 0;
    std::int64_t position = 0;
    // Custom columns are taken in order, stepping over the run of default columns before each;
    // with only column 2 custom at 128 pixels, x = 200 passes the 128-pixel gap and lands in
    // column 2 at offset 72.
    for (const auto &[custom, width] : m_columnWidths) {
        const std::int64_t gap = std::int64_t(custom - column) * kDefaultColumnPixels;
        if (x < position + gap) {
            column += int((x - position) / kDefaultColumnPixels);
            offset = int((x - position) % kDefaultColumnPixels);
            return column;
        }
        position += gap;
        column = custom;
        const int pixels = columnPixels(width);
        if (x < position + pixels) {
            offset = int(x - position);
            return column;
        }
        position += pixels;
        ++column;
    }
    const std::int64_t more = (x - position) / kDefaultColumnPixels;
    // Past the last column the result is clamped there, with the offset capped at 2^30 so it fits
    // an int.
    if (column + more >= kMaxColumns) {
        column = kMaxColumns - 1;
        offset = int(std::min<std::int64_t>(x - columnLeftPixels(column), 1 << 30));
        return column;
    }
    column += int(more);
    offset = int((x - position) % kDefaultColumnPixels);
    return column;
}

int Worksheet::Store::rowAtPixel(std::int64_t y, int &offset) const
{
    y = std::max<std::int64_t>(y, 0);
    // The last row whose top is at or above y; rows of height 0 are passed over that way.
    int low = 0;
    int high = kMaxRows - 1;
    while (low < high) {
        // The midpoint rounds up so that low = middle always makes progress and the loop ends.
        const int middle = low + (high - low + 1) / 2;
        if (rowTopPixels(middle) <= y)
            low = middle;
        else
            high = middle - 1;
    }
    offset = int(std::min<std::int64_t>(y - rowTopPixels(low), 1 << 30));
    return low;
}

} // namespace excel
