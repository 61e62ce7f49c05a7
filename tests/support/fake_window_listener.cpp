/*
 * Runs a real AppWindowListener on fakes that share one log, and installs it as the process's
 * instance until the destructor clears it.
 */
#include "support/fake_window_listener.h"

FakeWindowListener::FakeWindowListener(bool ready)
{
    auto wm = std::make_unique<FakeWindowManager>(&log);
    // Kept before the move, as the listener owns the manager from then on.
    m_wm = wm.get();
    m_listener = std::make_unique<AppWindowListener>(std::move(wm), [this] {
        auto t = std::make_unique<FakeTrayIcon>(&log);
        m_tray = t.get();
        ++m_traysMade;
        return std::unique_ptr<TrayIcon>(std::move(t));
    });
    m_listener->setStartupLog([](const QString &) {});
    m_listener->setBeforeExit([this] { log.append(QStringLiteral("drain store")); });
    m_listener->init();
    if (ready)
        m_wm->becomeReady();
    AppWindowListener::setInstanceForTests(m_listener.get());
}

FakeWindowListener::~FakeWindowListener()
{
    AppWindowListener::setInstanceForTests(nullptr);
}
