/*
 * Writes the current time as local text, and turns a local clock text back into the instants it
 * can stand for. The way back reads the digits into fields, asks mktime twice, and keeps an answer
 * only if localtime_r shows the same clock for it. Both directions go by the process's time zone.
 */
#include "store/local_time.h"

#include <algorithm>
#include <array>
#include <optional>

namespace kz {

std::string local_time_text(const char* pattern) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A result longer than 63 characters plus the closing null makes strftime return 0, so the
    // caller gets an empty string.
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    return std::string(text, length);
}

namespace {

// The clock's fields, or none when the text is not of the form.
std::optional<std::tm> clock_fields(std::string_view clock) {
    if (clock.size() != 19) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (clock[i] < '0' || clock[i] > '9') return std::nullopt;
            value = value * 10 + (clock[i] - '0');
        }
        return value;
    };
    const std::array<std::optional<int>, 6> f{number(0, 4),  number(5, 2),  number(8, 2),
                                              number(11, 2), number(14, 2), number(17, 2)};
    if (!std::all_of(f.begin(), f.end(), [](const auto& v) { return v.has_value(); })) return std::nullopt;
    // Ranges are not checked here: 2023-02-30 passes, mktime turns it into 2 March, and same_clock
    // then refuses it.
    std::tm fields{};
    fields.tm_year = *f[0] - 1900;
    fields.tm_mon = *f[1] - 1;
    fields.tm_mday = *f[2];
    fields.tm_hour = *f[3];
    fields.tm_min = *f[4];
    fields.tm_sec = *f[5];
    return fields;
}

bool same_clock(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// mktime reads an ambiguous clock as summer or standard time as it is told;
// asked both ways, each answer whose clock reads back unchanged is a real one.
std::vector<std::time_t> instants_of_local_time(std::string_view clock) {
    std::vector<std::time_t> instants;
    const auto fields = clock_fields(clock);
    if (!fields) return instants;
    for (const int summer : {0, 1}) {
        // A fresh copy each round, since mktime writes its normalised values back into the fields.
        std::tm asked = *fields;
        asked.tm_isdst = summer;
        const std::time_t instant = std::mktime(&asked);
        std::tm shown{};
        if (instant == static_cast<std::time_t>(-1) || !localtime_r(&instant, &shown)) continue;
        if (same_clock(shown, *fields) && std::find(instants.begin(), instants.end(), instant) == instants.end())
            instants.push_back(instant);
    }
    // The standard-time reading is asked first but is the later one in a repeated hour, hence the
    // sort.
    std::sort(instants.begin(), instants.end());
    return instants;
}

}  // namespace kz
