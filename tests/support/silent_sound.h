// A sound backend that plays nothing and keeps the names of the sounds it was given, for tests
// that run calls and would otherwise ring through the speakers.
#pragma once

#include "foundation/quil_sound.h"

#include <QStringList>

class SilentSound : public SoundBackend {
public:
    void release() override { }
    void setLooping(bool) override { }
    void setVolume(qreal) override { }
    void setSource(const QString &asset) override { played << asset; }
    void resume() override { }
    void stop() override { }
    QStringList played;
};
