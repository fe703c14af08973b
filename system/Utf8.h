// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CORVINEL_SYSTEM_UTF8_H
#define CORVINEL_SYSTEM_UTF8_H

#include <QString>

#include <string>

namespace corvinel {

// Texts cross between core (std::string of UTF-8 bytes) and Qt (QString) in
// these two ways only. Invalid sequences become U+FFFD; callers that must
// treat them otherwise check first.
inline QString FromUtf8(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

inline std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

} // namespace corvinel

#endif
