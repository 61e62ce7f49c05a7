#include "platform/pinyin.h"

#include <QHash>
#include <QMutex>

#include <memory>

#include <unicode/translit.h>
#include <unicode/uscript.h>

namespace {

// Building the transliterator costs milliseconds and it is not safe to share between threads,
// so each thread keeps one; the answers per character are shared.
icu::Transliterator *transliterator()
{
    thread_local std::unique_ptr<icu::Transliterator> t = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Han-Latin; Latin-ASCII"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    return t.get();
}

QMutex cacheMutex;
QHash<char32_t, char16_t> &cache()
{
    static QHash<char32_t, char16_t> c;
    return c;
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
    t->transliterate(s);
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
