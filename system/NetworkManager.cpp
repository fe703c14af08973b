// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/NetworkManager.h"

#include "system/Utf8.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QMap>
#include <QVariantMap>

#include <clocale>
#include <memory>
#include <string>

namespace corvinel {
namespace {

using ConnectionSettings = QMap<QString, QVariantMap>;
using StringMap = QMap<QString, QString>;

const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
const QString SettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString SettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString ConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString OpenVpnServiceType = QStringLiteral("org.freedesktop.NetworkManager.openvpn");

// Qt D-Bus runs its connections from a thread of its own that wants an
// application object; the command line has none, so one lives as long as
// the question. Its constructor sets the C locale from the environment,
// which the command line's own formatting must not follow.
class ApplicationForBus {
public:
    ApplicationForBus()
    {
        if (QCoreApplication::instance() == nullptr) {
            const char* current = std::setlocale(LC_ALL, nullptr);
            const std::string locale = current != nullptr ? current : "C";
            m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);
            std::setlocale(LC_ALL, locale.c_str());
        }
    }

private:
    char m_name[16] = "corvinel-cli";
    char* m_argv[2] = {m_name, nullptr};
    int m_argc = 1;
    std::unique_ptr<QCoreApplication> m_app;
};

QString Reason(const QDBusMessage& reply)
{
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

NetworkManagerConnections ListOpenVpnConnections()
{
    ApplicationForBus application;
    qDBusRegisterMetaType<ConnectionSettings>();
    qDBusRegisterMetaType<StringMap>();

    NetworkManagerConnections result;
    // A connection of our own: it goes with this call, and no other code
    // shares its state.
    const QString name = QStringLiteral("corvinel-networkmanager");
    struct Disconnect {
        QString name;
        ~Disconnect() { QDBusConnection::disconnectFromBus(name); }
    } disconnect{name};
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    if (!bus.isConnected()) {
        const QString reason = bus.lastError().message();
        result.unavailable = "no system bus" + (reason.isEmpty() ? std::string() : " (" + ToUtf8(reason) + ")");
        return result;
    }
    const QDBusMessage list = bus.call(
        QDBusMessage::createMethodCall(Service, SettingsPath, SettingsInterface, QStringLiteral("ListConnections")));
    if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty()) {
        result.unavailable = "NetworkManager does not answer on the system bus (" + ToUtf8(Reason(list)) + ")";
        return result;
    }
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(list.arguments().constFirst());
    for (const QDBusObjectPath& path : paths) {
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(Service, path.path(), ConnectionInterface, QStringLiteral("GetSettings")));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            continue;
        }
        const auto settings = qdbus_cast<ConnectionSettings>(reply.arguments().constFirst());
        const QVariantMap vpn = settings.value(QStringLiteral("vpn"));
        if (vpn.value(QStringLiteral("service-type")).toString() != OpenVpnServiceType) {
            continue;
        }
        const QVariant dataValue = vpn.value(QStringLiteral("data"));
        const StringMap data =
            dataValue.canConvert<QDBusArgument>() ? qdbus_cast<StringMap>(dataValue) : dataValue.value<StringMap>();
        const QVariantMap connection = settings.value(QStringLiteral("connection"));
        result.connections.push_back(
            {ToUtf8(connection.value(QStringLiteral("id")).toString()),
             ToUtf8(connection.value(QStringLiteral("uuid")).toString()), ToUtf8(data.value(QStringLiteral("ca"))),
             ToUtf8(data.value(QStringLiteral("cert"))), ToUtf8(data.value(QStringLiteral("key")))});
    }
    return result;
}

} // namespace corvinel
