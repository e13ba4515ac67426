// The yardstick of the configurator's start-up: a bare Qt dialog of the window's size, title and
// face, showing one line of Chinese (a dialog that paints no text never loads the font database,
// which no window that shows a word can skip).

#include <QApplication>
#include <QDialog>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("HQ5N变送器modbus组态器"));
    dialog.setFixedSize(693, 359);
    QLabel label(QStringLiteral("瞬时流量"), &dialog);
    label.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    dialog.show();
    return app.exec();
}
