#include "service/QuorvelAPI.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel6"));
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Quorvel6"));
    // The window is the first reader of the client, which starts it.
    QuorvelAPI::shared();
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
