#include "platform/pinyin.h"

#include <QHash>
#include <QMutex>
#include <QPromise>

#include <atomic>
#include <mutex>
#include <thread>

#include <unicode/translit.h>
#include <unicode/uscript.h>

namespace {

// One transliterator for the process, built once; it is not safe to share between threads, so
// its lookups take turns (each answer is cached per character, so they are few). Never freed: a
// build still running when the process exits must not meet a destroyed one.
std::once_flag built;
std::atomic<bool> ready { false };
icu::Transliterator *shared = nullptr;
QMutex transliteratorMutex;

icu::Transliterator *transliterator()
{
    std::call_once(built, [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::Transliterator *made = icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status);
        if (U_FAILURE(status)) {
            delete made;
            made = nullptr;
        }
        shared = made;
        ready = true;
    });
    return shared;
}

QMutex prepareMutex;
QFuture<void> preparing; // guarded by prepareMutex

// Never freed, as the transliterator: a worker may still fill it while the process exits.
QMutex cacheMutex;
QHash<char32_t, char16_t> &cache()
{
    static auto *c = new QHash<char32_t, char16_t>;
    return *c;
}

bool isHan(char32_t cp)
{
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(UChar32(cp), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

char16_t transliterated(char32_t cp)
{
    icu::Transliterator *t = transliterator();
    if (!t)
        return 0;
    icu::UnicodeString s { UChar32(cp) };
    {
        QMutexLocker lock(&transliteratorMutex);
        t->transliterate(s);
    }
    for (int32_t i = 0; i < s.length(); ++i) {
        const char16_t c = s.charAt(i);
        if (c >= u'A' && c <= u'Z')
            return char16_t(c - u'A' + u'a');
        if (c >= u'a' && c <= u'z')
            return c;
    }
    return 0;
}

} // namespace

QFuture<void> Pinyin::prepare(const QStringList &texts)
{
    QMutexLocker lock(&prepareMutex);
    if (texts.isEmpty() && preparing.isValid())
        return preparing;
    if (texts.isEmpty() && ready) {
        preparing = QtFuture::makeReadyFuture();
        return preparing;
    }
    // A thread of its own: the shared pool may be busy with work that waits for nothing.
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    if (texts.isEmpty())
        preparing = future;
    promise.start();
    std::thread([promise = std::move(promise), texts]() mutable {
        transliterator();
        for (const QString &text : std::as_const(texts))
            shortPinyin(text);
        promise.finish();
    }).detach();
    return future;
}

bool Pinyin::isReady()
{
    return ready;
}

char16_t Pinyin::initialOf(char32_t codePoint)
{
    if (!isHan(codePoint))
        return 0;
    {
        QMutexLocker lock(&cacheMutex);
        const auto it = cache().constFind(codePoint);
        if (it != cache().cend())
            return *it;
    }
    const char16_t letter = transliterated(codePoint);
    QMutexLocker lock(&cacheMutex);
    cache().insert(codePoint, letter);
    return letter;
}

bool Pinyin::isKnown(const QString &text)
{
    QMutexLocker lock(&cacheMutex);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            cp = QChar::surrogateToUcs4(c, text.at(++i));
        if (cp >= 0x2E80 && !cache().contains(cp) && isHan(cp))
            return false;
    }
    return true;
}

QString Pinyin::shortPinyin(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t cp = c.unicode();
        qsizetype units = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text.at(i + 1));
            units = 2;
        }
        // Below the CJK blocks nothing is Chinese: skip the lookup for Latin names.
        const char16_t letter = cp >= 0x2E80 ? initialOf(cp) : 0;
        if (letter)
            out.append(QChar(letter));
        else
            out.append(text.mid(i, units));
        i += units - 1;
    }
    return out;
}
