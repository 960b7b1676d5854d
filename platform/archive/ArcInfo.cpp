/*
 * Converts Unix times to and from MS-DOS packed date and time, works out a packed ratio in tenths
 * of a percent, and builds Unix mode text. Each time converter keeps a one-entry cache per thread.
 */
#include "archive/ArcInfo.h"

#include <ctime>

namespace biv::arc {

void ToDosDateTime(qint64 unixTime, quint16* date, quint16* time) {
    // Entries of one archive often share their times: the last answer is kept.
    thread_local qint64 lastTime = -1;
    thread_local quint16 lastDate = 0, lastDosTime = 0;
    if (unixTime == lastTime && unixTime >= 0) {
        *date = lastDate;
        *time = lastDosTime;
        return;
    }
    // The cache is cleared first, so a failed or pre-1980 conversion can never be returned from it
    // later.
    lastTime = -1;
    std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tmv{};
    if (!localtime_r(&t, &tmv) || tmv.tm_year < 80) {
        *date = (1 << 5) | 1;
        *time = 0;
        return;
    }
    // The DOS year field has 7 bits, so later years are capped at 127.
    const int year = qMin(tmv.tm_year - 80, 127);
    *date = static_cast<quint16>((year << 9) | ((tmv.tm_mon + 1) << 5) | tmv.tm_mday);
    *time = static_cast<quint16>((tmv.tm_hour << 11) | (tmv.tm_min << 5) | (tmv.tm_sec / 2));
    lastTime = unixTime;
    lastDate = *date;
    lastDosTime = *time;
}

qint64 FromDosDateTime(quint16 date, quint16 time) {
    // As above: entries of one archive often share their times.
    thread_local quint32 lastKey = 0;
    thread_local qint64 lastResult = 0;
    const quint32 key = (quint32(date) << 16) | time;
    // Key 0 is excluded because the cache starts as key 0 with result 0.
    if (key == lastKey && key != 0)
        return lastResult;
    std::tm tmv{};
    tmv.tm_year = ((date >> 9) & 0x7f) + 80;
    tmv.tm_mon = qBound(1, (date >> 5) & 0x0f, 12) - 1;
    tmv.tm_mday = qBound(1, date & 0x1f, 31);
    tmv.tm_hour = (time >> 11) & 0x1f;
    tmv.tm_min = (time >> 5) & 0x3f;
    tmv.tm_sec = (time & 0x1f) * 2;
    tmv.tm_isdst = -1;
    lastKey = key;
    lastResult = static_cast<qint64>(std::mktime(&tmv));
    return lastResult;
}

quint16 RatioTenths(quint64 packed, quint64 original) {
    if (original == 0)
        return 0;
    // Rounded to the nearest tenth: packed 250 of 1000 gives 250, which is 25.0%.
    const long double r = static_cast<long double>(packed) * 1000.0L / static_cast<long double>(original);
    return static_cast<quint16>(qMin<long double>(r + 0.5L, 65535.0L));
}

QString ModeText(quint32 mode, bool folder) {
    QString s = folder ? QStringLiteral("d") : QStringLiteral("-");
    const char* rwx = "rwx";
    for (int i = 8; i >= 0; --i)
        s += (mode & (1u << i)) ? QLatin1Char(rwx[(8 - i) % 3]) : QLatin1Char('-');
    return s;
}

} // namespace biv::arc
