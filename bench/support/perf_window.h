// Confines a profile to the timed part of a benchmark: under
//   perf record --control=fifo:CTL,ACK -D -1 ...
// with CORVALIN_PERF_CTL=CTL,ACK set, perf records only between begin() and end(), so that the
// set-up (sign-in, the frames made ahead) stays out of the profile. Without the variable, nothing.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstdio>

namespace Bench {

class PerfWindow {
public:
    PerfWindow()
    {
        const QList<QByteArray> paths = qgetenv("CORVALIN_PERF_CTL").split(',');
        if (paths.size() != 2)
            return;
        m_control = std::fopen(paths.at(0).constData(), "w");
        m_ack = std::fopen(paths.at(1).constData(), "r");
    }
    ~PerfWindow()
    {
        if (m_control)
            std::fclose(m_control);
        if (m_ack)
            std::fclose(m_ack);
    }
    PerfWindow(const PerfWindow &) = delete;
    PerfWindow &operator=(const PerfWindow &) = delete;

    void begin() { say("enable"); }
    void end() { say("disable"); }

private:
    // Waits for perf's answer, so that the window is open before the timed part starts.
    void say(const char *command)
    {
        if (!m_control || !m_ack)
            return;
        std::fprintf(m_control, "%s\n", command);
        std::fflush(m_control);
        char answer[16];
        if (!std::fgets(answer, sizeof answer, m_ack))
            m_ack = nullptr; // perf went away: nothing more to say
    }

    std::FILE *m_control = nullptr;
    std::FILE *m_ack = nullptr;
};

} // namespace Bench
