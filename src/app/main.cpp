// The client's entry: brings the process up in its fixed order and shows the root view.
#include "app/app_start.h"
#include "foundation/startup_log.h"
#include "platform/process_info.h"
#include "shell/components/quil_font.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    StartupLog::write(QStringLiteral("main start executable=") + ProcessInfo::executablePath()
        + QStringLiteral(" cwd=") + QDir::currentPath()); // 1
    QApplication app(argc, argv); // 2
    app.setApplicationName(QStringLiteral("corvalin"));
    app.setOrganizationName(QStringLiteral("Corvalin"));
    QuilFont::installAppFont();

    ImApp *root = nullptr;
    bool finished = false;
    bool ok = false;
    auto run = [&]() -> QCoro::Task<> {
        ok = co_await StartupLog::runGuarded([&]() { return AppStart::startUp(root); });
        finished = true;
        if (!ok)
            QCoreApplication::exit(1);
    };
    auto task = run();
    if (finished && !ok)
        return 1; // failed before the event loop started
    const int rc = app.exec();
    return ok ? rc : 1;
}
