// A program of its own with one titled window, for tests that reach other programs' windows.
// Usage: dv_window_helper TITLE [--refuse-close] [--ready-file PATH]
// The ready file receives the process id once the window was first painted, so it is known
// to have been on screen.

#include <QApplication>
#include <QCloseEvent>
#include <QSaveFile>
#include <QWidget>

namespace {

class HelperWindow : public QWidget {
public:
    HelperWindow(bool refuseClose, const QString& readyFile)
        : m_refuseClose(refuseClose), m_readyFile(readyFile) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (m_refuseClose)
            event->ignore();
        else
            event->accept();
    }

    void paintEvent(QPaintEvent*) override {
        if (m_readyFile.isEmpty())
            return;
        QSaveFile file(m_readyFile);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray::number(QCoreApplication::applicationPid()));
            file.commit();
        }
        m_readyFile.clear();
    }

private:
    bool m_refuseClose;
    QString m_readyFile;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const int readyIndex = int(args.indexOf(QStringLiteral("--ready-file")));
    const QString readyFile =
        readyIndex > 0 && readyIndex + 1 < args.size() ? args[readyIndex + 1] : QString();

    HelperWindow window(args.contains(QStringLiteral("--refuse-close")), readyFile);
    window.setWindowTitle(args[1]);
    window.resize(240, 120);
    window.show();
    return app.exec();
}
