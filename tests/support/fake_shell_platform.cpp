/*
 * Records window calls as short text lines in the shared log, so that tests can compare the order
 * of window and tray calls. Visibility, icon and menu are kept as plain state.
 */
#include "support/fake_shell_platform.h"

namespace {
QString sizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}
} // namespace

void FakeWindowManager::show()
{
    visible = true;
    m_log->append(QStringLiteral("show"));
}

void FakeWindowManager::hide()
{
    visible = false;
    m_log->append(QStringLiteral("hide"));
}

void FakeWindowManager::setSize(QSize s)
{
    m_log->append(QStringLiteral("size ") + sizeText(s));
}

void FakeWindowManager::setMinimumSize(QSize s)
{
    m_log->append(QStringLiteral("minimum ") + sizeText(s));
}

void FakeWindowManager::setResizable(bool on)
{
    m_log->append(on ? QStringLiteral("resizable on") : QStringLiteral("resizable off"));
}

void FakeWindowManager::minimize()
{
    visible = false;
    m_log->append(QStringLiteral("minimize"));
}

void FakeWindowManager::becomeReady()
{
    // The callback is taken out before it runs, so it fires once and may register another. Without
    // one, nothing happens.
    auto ready = std::move(pendingReady);
    pendingReady = nullptr;
    if (ready)
        ready();
}

void FakeTrayIcon::setIcon(const QString &path)
{
    icon = path;
    iconHistory.append(path);
}

// Looks in the menu set last, so ids follow each rebuild of it.
int FakeTrayIcon::idOf(const QString &key) const
{
    for (const auto &item : menu)
        if (item.key == key)
            return item.id;
    return 0;
}
