// Short pinyin of names for the contact index: the first pinyin letter of each Chinese character,
// every other character kept as it is.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

class Pinyin {
public:
    // "张三" gives "zs", "alice" stays "alice", "李a1" gives "la1". Thread-safe.
    static QString shortPinyin(const QString &text);
    // The first pinyin letter (lower case) of a Chinese character; none (0) for anything else.
    static char16_t initialOf(char32_t codePoint);

    // Whether shortPinyin answers for the text without the transliterator: every Chinese
    // character in it was met before.
    static bool isKnown(const QString &text);

    // Building the transliterator reads and compiles ICU's rules, a few hundred milliseconds once
    // per process, and each Chinese character met for the first time costs a lookup. This builds
    // it, and reads the characters of `texts`, on a worker thread; the future is finished once
    // done. Without texts it is started once per process.
    static QFuture<void> prepare(const QStringList &texts = {});
    static bool isReady();
};
