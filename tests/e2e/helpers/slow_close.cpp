// A program whose window takes its time to go after a close request, as a mail reader that
// saves first does: slow_close TITLE [MILLISECONDS].

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>

namespace {

class SlowWindow : public QWidget {
public:
    explicit SlowWindow(int delayMs) : m_delayMs(delayMs) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (m_closing)
            return;
        m_closing = true;
        // exit(), not quit(): quit() asks the windows to close first, and this one refuses.
        QTimer::singleShot(m_delayMs, qApp, [] { QCoreApplication::exit(0); });
    }

private:
    int m_delayMs;
    bool m_closing = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    SlowWindow window(arguments.size() > 2 ? arguments.at(2).toInt() : 1500);
    window.setWindowTitle(arguments.value(1, QStringLiteral("Slow")));
    window.resize(240, 120);
    window.show();
    return app.exec();
}
