#include "foundation/lg.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(lg(QStringLiteral("Corvalin")));
    label.show();
    return app.exec();
}
