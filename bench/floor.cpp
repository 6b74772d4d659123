// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the benchmark: the least Qt Widgets program that looks like the game at start, one
// 200-pixel Times New Roman letter in a window of the game's size. Whatever the game spends beyond
// this on start-up and memory is its own.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel letter(QStringLiteral("Ж"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(200);
    letter.setFont(font);
    letter.setAlignment(Qt::AlignCenter);
    letter.setWindowTitle(QStringLiteral("Floor"));
    letter.resize(263, 262);
    letter.show();
    return app.exec();
}
