// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Certificate.h"

#include <chrono>

namespace corvinel {

// Puts the time between a certificate's end and a moment given by the caller into whole days and
// then into words.
int DaysLeft(LocalDateTime notAfter, LocalDateTime now)
{
    // Floor rounds down below zero too: one hour past the end gives -1, where truncation would
    // give 0, as if still valid.
    return static_cast<int>(std::chrono::floor<std::chrono::days>(notAfter - now).count());
}

std::string DaysLeftText(const CertificateFacts& facts, LocalDateTime now)
{
    if (now < facts.notBefore) {
        return "not valid yet";
    }
    const int days = DaysLeft(facts.notAfter, now);
    if (days >= 0) {
        return days == 0 ? "less than a day left" : std::to_string(days) + (days == 1 ? " day left" : " days left");
    }
    // Subtracted the other way round, as negating DaysLeft would overcount: 30 hours past the end
    // is -2 there but 1 day ago here.
    const auto ago = static_cast<int>(std::chrono::floor<std::chrono::days>(now - facts.notAfter).count());
    return ago == 0 ? "expired less than a day ago"
                    : "expired " + std::to_string(ago) + (ago == 1 ? " day ago" : " days ago");
}

std::string ValidityText(const CertificateFacts& facts, LocalDateTime now, const RegionalSettings& regional)
{
    std::string text = facts.subject.empty() ? "Valid until " : facts.subject + ", valid until ";
    text += DateTimeText(facts.notAfter, regional);
    text += ", ";
    text += DaysLeftText(facts, now);
    return text;
}

} // namespace corvinel
