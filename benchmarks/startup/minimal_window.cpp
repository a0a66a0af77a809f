// The yardsticks: the least a Qt Widgets program does before its first window shows, and,
// with --text, a main window that lays out a menu bar and a status line, the first text a
// real one has, at the program's own default size; with --label, a window that repaints one
// label every second, the floor for the cost of a window that shows a running clock.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Window with text"));
        window.menuBar()->addMenu(QStringLiteral("&File"));
        window.statusBar()->addWidget(new QLabel(QStringLiteral("Ready"), &window));
        window.resize(800, 600);
        window.show();
        return QApplication::exec();
    }
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0) {
        QLabel label;
        label.setWindowTitle(QStringLiteral("One label"));
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &label,
                         [&label] { label.setText(QTime::currentTime().toString()); });
        tick.start(1000);
        label.resize(640, 480);
        label.show();
        return QApplication::exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal window"));
    window.resize(640, 480);
    window.show();
    return QApplication::exec();
}
