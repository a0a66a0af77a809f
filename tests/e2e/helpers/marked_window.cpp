// A launched program that says it runs: marked_window TITLE FILE appends its process id to
// FILE, then shows a window with the title until it is closed or ended.

#include <QApplication>
#include <QFile>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QWidget window;
    window.setWindowTitle(arguments.value(1, QStringLiteral("Marked")));
    window.resize(240, 120);
    window.show();
    QFile marks(arguments.value(2));
    if (!marks.open(QIODevice::Append))
        return 1;
    marks.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    marks.close();
    return app.exec();
}
