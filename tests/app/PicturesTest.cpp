/*
 * Checks the drawn telephone pictures and the window icon by their pixels rather than against
 * stored images. Pixmaps are first converted to one image format, after which alpha tells drawn
 * from empty and the colour can be looked up in a fixed palette.
 */
#include "Pictures.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QImage argb(const QPixmap &pixmap)
{
    // One known format with plain alpha makes pixel values comparable, whatever format the pixmap
    // uses inside.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Both rows are included, so 0 and 7 cover eight rows. A pixel counts as soon as its alpha is
// above 0, even if it is half transparent.
int opaquePixels(const QImage &image, int firstRow, int lastRow)
{
    int count = 0;
    for (int y = firstRow; y <= lastRow; ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) != 0;
    return count;
}

void expectTelephonePicture(const QPixmap &pixmap)
{
    // The size comes first and stops the helper on failure, because the corner reads below need
    // column and row 31 to exist.
    ASSERT_EQ(pixmap.size(), QSize(32, 32));
    EXPECT_TRUE(pixmap.hasAlphaChannel());
    const QImage image = argb(pixmap);
    for (const QPoint corner : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // Something is drawn, not a blank or nearly blank square.
    EXPECT_GT(opaquePixels(image, 0, 31), 32 * 32 / 4);
}

} // namespace

TEST(Pictures, BothTelephonesAre32SquareOnATransparentBackground)
{
    expectTelephonePicture(Pictures::phoneOnHook());
    expectTelephonePicture(Pictures::phoneOffHook());
}

TEST(Pictures, OnlyCrispPixelsInTheSixteenColourPalette)
{
    const QSet<QRgb> palette = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255), qRgb(255, 255, 255),
    };

    for (const QPixmap &pixmap : {Pictures::phoneOnHook(), Pictures::phoneOffHook()}) {
        const QImage image = argb(pixmap);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // An empty pixel's colour is not seen, so it need not be in the palette.
                if (qAlpha(pixel) == 0)
                    continue;
                // qRgb gives palette entries alpha 255, so a half-transparent pixel would miss the
                // palette too; testing alpha first gives it its own message.
                ASSERT_EQ(qAlpha(pixel), 255) << "half-transparent edge at " << x << "," << y;
                ASSERT_TRUE(palette.contains(pixel))
                    << QColor(pixel).name().toStdString() << " at " << x << "," << y;
            }
        }
    }
}

TEST(Pictures, OffHookShowsTheHandsetRaisedAboveWhereItRests)
{
    const QImage onHook = argb(Pictures::phoneOnHook());
    const QImage offHook = argb(Pictures::phoneOffHook());
    EXPECT_NE(onHook, offHook);
    // The resting handset leaves the top quarter empty; the lifted one reaches into it.
    EXPECT_EQ(opaquePixels(onHook, 0, 7), 0);
    // Eight rows of 32 hold 256 pixels; more than 20 drawn ones rule out a few strays.
    EXPECT_GT(opaquePixels(offHook, 0, 7), 20);
}

TEST(Pictures, WindowIconOffers32And16Pixels)
{
    const QIcon icon = Pictures::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    // QIcon does not enlarge a pixmap to the size asked for, so a smaller picture would come back
    // smaller.
    EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
}
