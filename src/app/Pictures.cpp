#include "Pictures.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>

namespace {

// Flat colours from the classic 16-colour palette, so the pictures keep the old look.
const QColor Black(0, 0, 0);
const QColor DarkGrey(128, 128, 128);
const QColor LightGrey(192, 192, 192);
const QColor White(255, 255, 255);
const QColor DarkGreen(0, 128, 0);
const QColor Green(0, 255, 0);
const QColor Teal(0, 128, 128);
const QColor Cyan(0, 255, 255);

constexpr int PictureSize = 32;
constexpr int SmallIconSize = 16;

QImage blankCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// One row of pixels, x0 to x1 inclusive. Everything is built from whole-pixel rows so
// edges stay crisp at this size.
void span(QPainter &p, int x0, int x1, int y, const QColor &colour)
{
    p.fillRect(QRect(x0, y, x1 - x0 + 1, 1), colour);
}

void dot(QPainter &p, int x, int y, const QColor &colour)
{
    span(p, x, x, y, colour);
}

// The handset lying flat in its own 28 x 8 frame: a grip with the earpiece and mouthpiece
// cups hanging from its ends.
constexpr int HandsetWidth = 28;
constexpr int HandsetHeight = 8;

void drawHandset(QPainter &p)
{
    span(p, 2, 25, 0, Black);
    span(p, 1, 26, 1, Black);
    span(p, 3, 24, 1, DarkGrey);
    span(p, 1, 26, 2, Black);
    for (int y = 3; y <= 5; ++y) {
        span(p, 1, 6, y, Black);
        span(p, 21, 26, y, Black);
    }
    span(p, 0, 6, 6, Black);
    span(p, 21, 27, 6, Black);
    span(p, 1, 6, 7, Black);
    span(p, 21, 26, 7, Black);
}

// Two forks on top of the body; a resting grip hides their upper row.
void drawCradle(QPainter &p)
{
    for (const int x : {11, 18}) {
        for (const int y : {11, 12}) {
            dot(p, x, y, Black);
            dot(p, x + 2, y, Black);
        }
        span(p, x, x + 2, 13, Black);
    }
}

// The dial, 10 pixels across: each row's first and last pixel.
constexpr int DialRows[10][2] = {{3, 6}, {1, 8}, {1, 8}, {0, 9}, {0, 9},
                                 {0, 9}, {0, 9}, {1, 8}, {1, 8}, {3, 6}};

// A body widening a pixel each side every three rows, on a base, with the dial in front
// and a line lamp on the base.
void drawBody(QPainter &p, const QColor &lamp)
{
    for (int row = 0; row < 14; ++row) {
        const int shoulder = row == 0 ? 1 : 0;
        const int left = 10 - row / 3 + shoulder;
        const int right = 21 + row / 3 - shoulder;
        const int y = 14 + row;
        span(p, left, right, y, Black);
        if (row > 0) {
            span(p, left + 1, right - 1, y, DarkGrey);
            dot(p, left + 1, y, LightGrey);
        }
    }
    span(p, 3, 28, 28, Black);
    span(p, 3, 28, 29, Black);
    span(p, 4, 27, 30, Black);
    span(p, 14, 17, 29, lamp);

    const int dialX = 11, dialY = 17;
    for (int row = 0; row < 10; ++row) {
        const int first = dialX + DialRows[row][0], last = dialX + DialRows[row][1];
        span(p, first, last, dialY + row, Black);
        if (row > 0 && row < 9)
            span(p, first + 1, last - 1, dialY + row, White);
    }
    span(p, 15, 16, 21, DarkGrey);
    span(p, 15, 16, 22, DarkGrey);
    // Finger holes round the hub, with the gap at the finger stop, lower right.
    for (const QPoint hole : {QPoint(14, 19), QPoint(17, 19), QPoint(13, 20), QPoint(18, 20),
                              QPoint(13, 23), QPoint(14, 24), QPoint(17, 24)})
        dot(p, hole.x(), hole.y(), Black);
}

// Only a lifted handset shows its cord, coiling from the earpiece end into the body.
void drawCord(QPainter &p)
{
    for (int y = 17; y <= 24; ++y) {
        const int x = y % 2 ? 2 : 3;
        span(p, x, x + 1, y, Black);
    }
    span(p, 4, 6, 25, Black);
}

QImage phone(bool offHook)
{
    QImage image = blankCanvas(PictureSize, PictureSize);
    QPainter p(&image);
    drawBody(p, offHook ? Green : DarkGreen);
    drawCradle(p);
    if (!offHook) {
        p.translate(2, 9);
        drawHandset(p);
        return image;
    }
    drawCord(p);
    // Tilted by raising every third column a pixel: regular whole-pixel steps, and the cups
    // stay upright. Its far end touches the top edge, clear of both forks.
    QImage handset = blankCanvas(HandsetWidth, HandsetHeight);
    QPainter hp(&handset);
    drawHandset(hp);
    hp.end();
    for (int x = 0; x < HandsetWidth; ++x)
        p.drawImage(QPoint(1 + x, 9 - x / 3), handset, QRect(x, 0, 1, HandsetHeight));
    return image;
}

// A teal tile with cut corners, so the window icon stands out on any title bar.
void drawTile(QPainter &p, int size)
{
    const int cut = size / 16;
    for (int y = 0; y < size; ++y) {
        const int inset = y < cut ? cut - y : (y >= size - cut ? y - (size - cut - 1) : 0);
        span(p, inset, size - 1 - inset, y, Teal);
    }
    span(p, cut + 1, size - 2 - cut, 1, Cyan);
}

QPixmap largeIcon()
{
    QImage image = blankCanvas(PictureSize, PictureSize);
    QPainter p(&image);
    drawTile(p, PictureSize);
    // The idle telephone, raised so it sits in the middle of the tile.
    p.drawImage(QPoint(0, -4), phone(false));
    p.end();
    return QPixmap::fromImage(image);
}

// At 16 pixels the full drawing would blur, so the small icon is its own simpler telephone.
QPixmap smallIcon()
{
    QImage image = blankCanvas(SmallIconSize, SmallIconSize);
    QPainter p(&image);
    drawTile(p, SmallIconSize);
    span(p, 3, 12, 3, Black);
    span(p, 2, 13, 4, Black);
    for (const int y : {5, 6}) {
        span(p, 2, 4, y, Black);
        span(p, 11, 13, y, Black);
    }
    for (int row = 0; row < 7; ++row) {
        const int left = 6 - (row + 1) / 3, right = 9 + (row + 1) / 3, y = 6 + row;
        span(p, left, right, y, Black);
        if (row > 0)
            span(p, left + 1, right - 1, y, DarkGrey);
    }
    span(p, 2, 13, 13, Black);
    span(p, 7, 8, 8, White);
    span(p, 6, 9, 9, White);
    span(p, 6, 9, 10, White);
    span(p, 7, 8, 11, White);
    span(p, 7, 8, 9, Black);
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace

namespace Pictures {

QPixmap phoneOnHook()
{
    return QPixmap::fromImage(phone(false));
}

QPixmap phoneOffHook()
{
    return QPixmap::fromImage(phone(true));
}

QIcon windowIcon()
{
    QIcon icon;
    icon.addPixmap(largeIcon());
    icon.addPixmap(smallIcon());
    return icon;
}

} // namespace Pictures
