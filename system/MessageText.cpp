// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/MessageText.h"

#include "system/Utf8.h"

#include <QString>
#include <QStringDecoder>

namespace corvinel {

namespace {

bool IsValidUtf8(const std::string& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

} // namespace

std::string MessageText(const std::string& message)
{
    // Messages carrying bytes of another code page (an OS error text, a file
    // name) are shown as Latin-1 rather than as replacement characters.
    QString text = IsValidUtf8(message) ? FromUtf8(message)
                                        : QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size()));
    if (!text.isEmpty() && !text.endsWith(u'.')) {
        text += u'.';
    }
    return text.toStdString();
}

std::string MessageSentence(const std::string& message)
{
#ifdef _WIN32
    return MessageText(message);
#else
    return message.empty() || message.ends_with('.') ? message : message + '.';
#endif
}

} // namespace corvinel
