// Short pinyin of names for the contact index: the first pinyin letter of each Chinese character,
// every other character kept as it is.
#pragma once

#include <QString>

class Pinyin {
public:
    // "张三" gives "zs", "alice" stays "alice", "李a1" gives "la1". Thread-safe.
    static QString shortPinyin(const QString &text);
    // The first pinyin letter (lower case) of a Chinese character; none (0) for anything else.
    static char16_t initialOf(char32_t codePoint);
};
