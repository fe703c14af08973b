// SPDX-License-Identifier: GPL-3.0-or-later
// DateTimeText with any regional settings and any value: the time part is
// the value's own time in the regional form, and the date part depends on
// the day alone.
#include "core/LocalDateTime.h"
#include "core/RegionalSettings.h"
#include "fuzz/Property.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <string>

using namespace corvinel;

namespace {

// Pads with zeros on the left and never cuts: 5 at width 2 gives "05", 123 stays "123". The
// comparison keeps the unsigned subtraction from wrapping.
std::string Digits(int value, std::size_t width)
{
    std::string text = std::to_string(value);
    return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    RegionalSettings regional;
    regional.hourLeadingZero = input.ConsumeBool();
    regional.twelveHourClock = input.ConsumeBool();
    const bool anyBits = input.ConsumeBool();
    // Any count at all, the extremes included; or one from year 1 to year 9999.
    const auto ms = anyBits ? input.ConsumeIntegral<std::int64_t>()
                            : input.ConsumeIntegralInRange<std::int64_t>(-719162LL * 86400000, 2932896LL * 86400000);
    const LocalDateTime value{std::chrono::milliseconds(ms)};
    regional.dateSeparator = input.ConsumeRandomLengthString(8);
    regional.timeSeparator = input.ConsumeRandomLengthString(8);
    regional.amText = input.ConsumeRandomLengthString(8);
    regional.pmText = input.ConsumeRandomLengthString(8);
    // Must come last, as it takes all the bytes that are left.
    regional.shortDatePattern = input.ConsumeRemainingBytesAsString();

    const std::string text = DateTimeText(value, regional);
    // For an arbitrary 64-bit count the only demand is that DateTimeText returns; the field ranges
    // and the round trip below are checked for years 1 to 9999.
    if (anyBits) {
        return 0;
    }

    const CivilDateTime civil = ToCivil(value);
    PROPERTY(civil.month >= 1 && civil.month <= 12 && civil.day >= 1 && civil.day <= 31);
    PROPERTY(civil.hour >= 0 && civil.hour < 24 && civil.minute >= 0 && civil.minute < 60);
    PROPERTY(civil.second >= 0 && civil.second < 60 && civil.millisecond >= 0 && civil.millisecond < 1000);
    // Milliseconds take part in this round trip, though the expected time text below leaves them
    // out.
    PROPERTY(ToLocalDateTime(civil) == value);

    std::string time;
    // Midnight is shown without a time part. Milliseconds do not count, so 00:00:00.500 is also
    // expected to show the date alone.
    if (civil.hour != 0 || civil.minute != 0 || civil.second != 0) {
        int hour = civil.hour;
        if (regional.twelveHourClock) {
            // On the twelve-hour clock 0 and 12 both show as 12, and 13 shows as 1.
            hour = hour % 12 == 0 ? 12 : hour % 12;
        }
        time = " " + Digits(hour, regional.hourLeadingZero ? 2 : 1) + regional.timeSeparator + Digits(civil.minute, 2) +
               regional.timeSeparator + Digits(civil.second, 2);
        if (regional.twelveHourClock) {
            time += " " + (civil.hour < 12 ? regional.amText : regional.pmText);
        }
    }
    // Also guards the subtraction of the two sizes further down, which would wrap if the text were
    // shorter than the time.
    PROPERTY(text.ends_with(time));

    CivilDateTime midnight = civil;
    // The same day at midnight has no time part, so its whole text is the expected date part. This
    // needs no second implementation of the date pattern.
    midnight.hour = midnight.minute = midnight.second = midnight.millisecond = 0;
    PROPERTY(text.substr(0, text.size() - time.size()) == DateTimeText(ToLocalDateTime(midnight), regional));
    return 0;
}
