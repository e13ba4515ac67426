// Writes the program's icon as a PNG of the given size, for desktops that want more than the
// 32-pixel picture: each pixel becomes a square block, so the drawing stays crisp.
// Usage: icon_png OUT.png SIZE

#include <QImage>

#include <cstdlib>

#include "qt/app/IDR_MAINFRAME.xpm"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const int size = std::atoi(argv[2]);
    const QImage icon(IDR_MAINFRAME_xpm);
    return icon.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                   .save(QString::fromLocal8Bit(argv[1]))
               ? 0
               : 1;
}
