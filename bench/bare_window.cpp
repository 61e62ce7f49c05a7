// The floor of the start-up benchmark: a bare Qt Widgets window of the sign-in size with one
// label, watched by the same probe as the client.
#include "platform/startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(500, 500);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Corvalin"), &window), 0, Qt::AlignCenter);
    StartupProbe::watch(&window);
    window.show();
    return app.exec();
}
