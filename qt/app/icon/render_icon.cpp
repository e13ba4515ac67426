// Renders the icon drawn once as SVG into the pictures that desktops and Windows want.
// Usage: render_icon ICON.svg OUT.png SIZE          one square PNG
//        render_icon ICON.svg OUT.argb SIZE         its pixels as Qt draws with them (premultiplied
//                                                   ARGB, 32 bits each in this machine's order)
//        render_icon ICON.svg OUT.ico               the Windows icon: a PNG of each size Windows
//                                                   asks for, on every display scale

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QImage Render(QSvgRenderer& svg, int size, QImage::Format format) {
    QImage image(size, size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    return image;
}

QByteArray Pixels(QSvgRenderer& svg, int size) {
    const QImage image = Render(svg, size, QImage::Format_ARGB32_Premultiplied);
    return QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
}

QByteArray Png(QSvgRenderer& svg, int size) {
    const QImage image = Render(svg, size, QImage::Format_ARGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void Put16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8 & 0xFF));
}

void Put32(QByteArray& out, qsizetype value) {
    Put16(out, static_cast<int>(value & 0xFFFF));
    Put16(out, static_cast<int>(value >> 16 & 0xFFFF));
}

// ICONDIR, one ICONDIRENTRY per image, then the images: PNG entries, as Windows Vista and later
// and every resource compiler take them.
QByteArray Ico(QSvgRenderer& svg, const std::vector<int>& sizes) {
    std::vector<QByteArray> images;
    for (const int size : sizes)
        images.push_back(Png(svg, size));
    QByteArray out;
    Put16(out, 0);
    Put16(out, 1); // an icon
    Put16(out, static_cast<int>(sizes.size()));
    qsizetype offset = 6 + 16 * static_cast<qsizetype>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        out.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i])); // 0 stands for 256
        out.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append('\0'); // no palette
        out.append('\0');
        Put16(out, 1);  // planes
        Put16(out, 32); // bits per pixel
        Put32(out, images[i].size());
        Put32(out, offset);
        offset += images[i].size();
    }
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

} // namespace

// What Windows picks from: the small icon at 100 and 150 %, the large at 100 and 200 %, the
// Explorer's views, and the largest that a high-scale display shows.
constexpr int kWindowsSizes[] = {16, 24, 32, 48, 64, 256};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool ico = argc == 3 && QByteArray(argv[2]).endsWith(".ico");
    if (argc < 4 && !ico)
        return 2;
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid())
        return 1;
    std::vector<int> sizes(std::begin(kWindowsSizes), std::end(kWindowsSizes));
    if (!ico)
        sizes = {std::atoi(argv[3])};
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QByteArray picture = out.endsWith(QStringLiteral(".ico"))    ? Ico(svg, sizes)
                               : out.endsWith(QStringLiteral(".argb")) ? Pixels(svg, sizes.front())
                                                                       : Png(svg, sizes.front());
    QFile file(out);
    return file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size() ? 0 : 1;
}
