// One lookup at a time for the text of a search box. Texts typed while a lookup runs are never
// looked up; when it ends, the text then in the box is looked up once. Only the answer to the text
// still in the box is taken. A lookup is told when a newer text makes it useless, so that it can
// stop at once rather than hold up the newer one.
#pragma once

#include "foundation/detached_task.h"

#include <QString>

#include <qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

template<typename Answer> class LatestLookup {
public:
    // Set once a newer text is typed.
    using Superseded = std::shared_ptr<const std::atomic<bool>>;
    // The answer, or none when the lookup failed or stopped (the list then stays as it is).
    using Lookup = std::function<QCoro::Task<std::optional<Answer>>(QString text, Superseded)>;

    LatestLookup(
        std::function<QString()> currentText, Lookup lookup, std::function<void(Answer)> take)
        : m_currentText(std::move(currentText))
        , m_lookup(std::move(lookup))
        , m_take(std::move(take))
    {
    }
    ~LatestLookup() { *m_alive = false; }
    LatestLookup(const LatestLookup &) = delete;
    LatestLookup &operator=(const LatestLookup &) = delete;

    // The text changed: look it up, or let the lookup in flight end in one for the newest text.
    // An empty text is never looked up, and drops the answer in flight.
    void textChanged()
    {
        if (m_running) {
            m_superseded = true;
            if (m_stop)
                *m_stop = true;
            return;
        }
        if (!m_currentText().isEmpty())
            detached(run(this, m_alive), "search", "lookup");
    }
    bool isRunning() const { return m_running; }

private:
    static QCoro::Task<> run(LatestLookup *self, std::shared_ptr<bool> alive)
    {
        self->m_running = true;
        for (;;) {
            const QString text = self->m_currentText();
            self->m_stop = std::make_shared<std::atomic<bool>>(false);
            std::optional<Answer> answer = co_await self->m_lookup(text, self->m_stop);
            if (!*alive)
                co_return;
            if (self->m_superseded) {
                self->m_superseded = false;
                if (self->m_currentText().isEmpty())
                    break;
                continue;
            }
            if (answer && text == self->m_currentText())
                self->m_take(std::move(*answer));
            break;
        }
        self->m_running = false;
    }

    std::function<QString()> m_currentText;
    Lookup m_lookup;
    std::function<void(Answer)> m_take;
    bool m_running = false;
    bool m_superseded = false;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
