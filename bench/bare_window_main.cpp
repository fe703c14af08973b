// The yardstick for start-up: a bare Qt Widgets window of the main window's
// size, nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Corvinel");
    window.setFixedSize(694, 438);
    window.show();
    return app.exec();
}
