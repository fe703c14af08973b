// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: a bare Qt Widgets window of the main window's
// size, nothing in it; with --text, one line of text in the default font.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Corvinel");
    window.setFixedSize(694, 438);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        new QLabel("Corvinel", &window);
    window.show();
    return app.exec();
}
