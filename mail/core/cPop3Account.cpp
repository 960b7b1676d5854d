/*
 * Converts an account to and from the CR LF-joined text of ToText, and picks the port a session
 * uses. FromText reads fields by position, so a missing field reads as empty or zero.
 */
#include "cPop3Account.h"

#include <QStringList>

quint16 cPop3Account::EffectivePort() const {
    if (Port)
        return Port;
    // Port 0 means the mode's usual port: 995 for TLS from the start, 110 for plain and STLS.
    return Security == Pop3Security::Tls ? 995 : 110;
}

QString cPop3Account::ToText() const {
    return QStringList{Name,
                       Server,
                       User,
                       Password,
                       QString::number(Port),
                       SavePassword ? QStringLiteral("1") : QStringLiteral("0"),
                       QString::number(static_cast<int>(Security))}
        .join(QStringLiteral("\r\n"));
}

cPop3Account cPop3Account::FromText(const QString& text) {
    const QStringList f = text.split(QStringLiteral("\r\n"));
    cPop3Account a;
    a.Name = f.value(0);
    a.Server = f.value(1);
    a.User = f.value(2);
    a.Password = f.value(3);
    const uint port = f.value(4).toUInt();
    // A number past 65535, or one that does not parse, leaves Port at 0, so the usual port
    // applies.
    a.Port = port <= 65535 ? static_cast<quint16>(port) : 0;
    a.SavePassword = f.value(5) == QLatin1String("1");
    const int sec = f.value(6).toInt();
    // Any other value, an empty field included, reads as Plain.
    a.Security = sec == 1 ? Pop3Security::StartTls : sec == 2 ? Pop3Security::Tls : Pop3Security::Plain;
    return a;
}
