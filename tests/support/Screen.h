#pragma once

#include <QImage>
#include <QRect>
#include <climits>
#include <cstdlib>
#include <vector>

// What a screen shows, read back from its pixels.

// The rows and columns where at least minRow / minCol pixels pass: the bounding box of a dense
// block (a window, a dialog), not of a stray changed pixel.
template <typename Hit>
QRect denseBlock(const QImage &img, int minRow, int minCol, Hit hit, int maxRow = INT_MAX,
                 int maxCol = INT_MAX)
{
    std::vector<int> rows(img.height()), cols(img.width());
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (hit(x, y, line[x])) {
                ++rows[y];
                ++cols[x];
            }
    }
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < img.height(); ++y)
        if (rows[y] >= minRow && rows[y] <= maxRow) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    for (int x = 0; x < img.width(); ++x)
        if (cols[x] >= minCol && cols[x] <= maxCol) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (top < 0 || left < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The banner's blue band: where the window's client area starts below the menu bar.
inline QRect banner(const QImage &shot)
{
    return denseBlock(shot, 400, 60, [](int, int, QRgb p) { return qBlue(p) > qRed(p) + 40; });
}

// A dialog of 270 x 152 that appeared: rows and columns no longer than its own, so that a
// title bar turning grey as its window loses the focus is not taken for it.
inline QRect dialogAppeared(const QImage &now, const QImage &before)
{
    return denseBlock(
        now, 150, 100, [&](int x, int y, QRgb p) { return p != before.pixel(x, y); },
        300, 200);
}

// The dialog's width; its edge rows may match what lies below them, and a compositor may show
// its first frame elsewhere before the one it keeps (seen once under weston on 2 cores).
inline bool dialogSized(const QRect &r)
{
    return std::abs(r.width() - 270) <= 2 && r.height() >= 150 && r.height() <= 310;
}
