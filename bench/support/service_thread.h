// The local service on a thread of its own, as a real service runs apart from the client, for
// benchmarks that run the client against it.
#pragma once

#include "service/local_service.h"

#include <QObject>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace Bench {

class ServiceThread {
public:
    ServiceThread()
    {
        m_thread.setObjectName(QStringLiteral("service"));
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~ServiceThread()
    {
        run([this] { m_service.reset(); });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs `f` on the service thread and waits for it.
    void run(const std::function<void()> &f)
    {
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }
    // Runs `f` on the service thread without waiting.
    void post(std::function<void()> f)
    {
        QMetaObject::invokeMethod(&m_context, std::move(f), Qt::QueuedConnection);
    }

    LocalService &service() { return *m_service; }
    // Starts the service; a service that does not start ends the benchmark.
    void start(const LocalService::Options &options)
    {
        run([&] {
            m_service = std::make_unique<LocalService>();
            if (!m_service->start(options)) {
                std::fprintf(stderr, "[bench] the local service did not start\n");
                std::exit(1);
            }
        });
    }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<LocalService> m_service;
};

} // namespace Bench
