// DOS date and time to FILETIME, and local time to UTC with a configurable offset.
#include "host_internal.h"

namespace {
int64_t localOffsetSeconds = 0;

bool leapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1601-01-01 to the first day of `year`.
int64_t daysBeforeYear(int year) {
    const int64_t y = year - 1601;
    return y * 365 + y / 4 - y / 100 + y / 400;
}
} // namespace

void host::detail::resetTime() {
    localOffsetSeconds = 0;
}

void host::setLocalTimeOffset(int64_t seconds) {
    localOffsetSeconds = seconds;
}

BOOL WINAPI DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME result) {
    HOST_CALL("DosDateTimeToFileTime");
    if (host::detail::failsNow(hostCall_) || !result) return FALSE;
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = 1980 + (date >> 9);
    const int seconds = (time & 0x1F) * 2;
    const int minutes = (time >> 5) & 0x3F;
    const int hours = time >> 11;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || seconds > 59 || minutes > 59 || hours > 23)
        return FALSE;
    const int daysInMonth = monthDays[month - 1] + (month == 2 && leapYear(year));
    if (day > daysInMonth) return FALSE;
    int64_t days = daysBeforeYear(year);
    for (int m = 1; m < month; m++)
        days += monthDays[m - 1] + (m == 2 && leapYear(year));
    days += day - 1;
    const int64_t ticks = ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
    const uint64_t value = uint64_t(ticks) * 10000000u;
    result->dwLowDateTime = DWORD(value);
    result->dwHighDateTime = DWORD(value >> 32);
    return TRUE;
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
    HOST_CALL("LocalFileTimeToFileTime");
    host::detail::enterCall(hostCall_);
    if (!local || !utc) return FALSE;
    const int64_t ticks = int64_t((uint64_t(local->dwHighDateTime) << 32) | local->dwLowDateTime);
    const int64_t value = ticks - localOffsetSeconds * 10000000;
    if (value < 0) return FALSE;
    utc->dwLowDateTime = DWORD(uint64_t(value));
    utc->dwHighDateTime = DWORD(uint64_t(value) >> 32);
    return TRUE;
}
