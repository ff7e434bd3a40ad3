// Writes the desktop icon into a hicolor tree (SIZExSIZE/apps/NAME.png, scalable/apps/NAME.svg)
// from the window icon the program draws itself. The pictures are pixel art, so every PNG
// is a whole-number enlargement of one of them (a smaller size pads instead), and the SVG
// has one rectangle per run of equal pixels: each size stays as crisp as the original.
//
//   make_icons OUTDIR NAME      (needs a Qt platform; the build uses "offscreen")

#include "Pictures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

// Which drawing each size shows, and how many times enlarged: the 16-pixel drawing is
// its own simpler telephone for the sizes where the full one would be too fine.
struct IconSize {
    int size;
    int source; // 16 or 32
    int scale;
};
constexpr IconSize Sizes[] = {{16, 16, 1}, {22, 16, 1}, {24, 16, 1},  {32, 32, 1},
                              {48, 16, 3}, {64, 32, 2}, {128, 32, 4}, {256, 32, 8}};

QImage render(const QImage &picture, int size, int scale)
{
    const QImage scaled = picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return image;
}

QString svg(const QImage &picture)
{
    QString text;
    QTextStream out(&text);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << picture.width() << "\" height=\""
        << picture.height() << "\" viewBox=\"0 0 " << picture.width() << ' ' << picture.height()
        << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width();) {
            const QRgb colour = picture.pixel(x, y);
            int end = x + 1;
            while (end < picture.width() && picture.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour) > 0) {
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\"" << QColor(colour).name(QColor::HexRgb) << '"';
                if (qAlpha(colour) < 255)
                    out << " fill-opacity=\"" << QString::number(qAlpha(colour) / 255.0, 'f', 3) << '"';
                out << "/>\n";
            }
            x = end;
        }
    }
    out << "</svg>\n";
    return text;
}

bool fail(const QString &message)
{
    std::fprintf(stderr, "make_icons: %s\n", qPrintable(message));
    return false;
}

bool writeAll(const QString &outDir, const QString &name)
{
    const QIcon icon = Pictures::windowIcon();
    QImage pictures[2];
    for (const int side : {16, 32}) {
        QImage picture = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (picture.size() != QSize(side, side))
            return fail(QStringLiteral("the window icon has no %1-pixel picture").arg(side));
        pictures[side == 32] = picture;
    }

    for (const IconSize &s : Sizes) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(s.size);
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(dir) || !render(pictures[s.source == 32], s.size, s.scale).save(path, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(path));
    }

    const QString dir = outDir + QStringLiteral("/scalable/apps");
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(svg(pictures[1]).toUtf8()) < 0 || !file.flush())
        return fail(QStringLiteral("cannot write %1").arg(file.fileName()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // pixmaps need one
    if (argc != 3) {
        std::fprintf(stderr, "Usage: make_icons OUTDIR NAME\n");
        return 2;
    }
    return writeAll(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
