// Opens camera and microphone, falling back to the microphone alone when the camera fails.
#pragma once

#include <QVariantMap>
#include <functional>

// A null stream means that no attempt succeeded; hasVideo tells which constraints worked, so false
// with a stream means microphone alone.
template<typename Stream> struct CallLocalMediaResult {
    Stream *stream = nullptr;
    bool hasVideo = false;
};

template<typename Stream> class CallLocalMediaOpener {
public:
    using GetUserMedia = std::function<Stream *(const QVariantMap &constraints)>;

    explicit CallLocalMediaOpener(GetUserMedia getUserMedia)
        : m_get(std::move(getUserMedia))
    {
    }

    CallLocalMediaResult<Stream> open(
        const QVariantMap &audioOnly, bool wantVideo, const QVariantMap &withVideo) const
    {
        if (wantVideo) {
            if (Stream *s = attempt(withVideo))
                return { s, true };
        }
        // Also reached after a failed video attempt, so a caller that wanted video has to check
        // hasVideo on the result.
        if (Stream *s = attempt(audioOnly))
            return { s, false };
        return {};
    }

private:
    Stream *attempt(const QVariantMap &constraints) const
    {
        try {
            return m_get(constraints);
        } catch (...) {
            // A throw counts like a null stream; let through, a camera failure would leave open()
            // before the microphone is tried.
            return nullptr;
        }
    }

    GetUserMedia m_get;
};
