// A stand-in for the desktop's screenshot portal on a private session bus, for the
// tests: it owns org.freedesktop.portal.Desktop and answers Screenshot as the portal
// does, with the request object and its Response signal.
//
//   capture_portal_standin <picture> <log> [--answer N]
//
// The picture's file URI is the answer (N, default 0, is the response code); each call's
// options are appended to the log, one line per call ("interactive=true token=...").
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <cstdio>

class ScreenshotPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    QString picture, log;
    uint answer = 0;

public slots:
    QDBusObjectPath Screenshot(const QString& parentWindow, const QVariantMap& options,
                               const QDBusMessage& message) {
        Q_UNUSED(parentWindow);
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString token = options.value("handle_token").toString();
        const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
        QFile f(log);
        if (f.open(QIODevice::Append)) {
            f.write(QStringLiteral("interactive=%1 token=%2\n")
                        .arg(options.value("interactive").toBool() ? "true" : "false", token)
                        .toUtf8());
        }
        // The answer comes later, as the desktop's would, after the call has returned.
        QTimer::singleShot(100, this, [this, path] {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            QVariantMap results;
            if (answer == 0)
                results.insert("uri", QUrl::fromLocalFile(picture).toString());
            signal << answer << results;
            QDBusConnection::sessionBus().send(signal);
        });
        return QDBusObjectPath(path);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: capture_portal_standin <picture> <log> [--answer N]\n");
        return 2;
    }
    ScreenshotPortal portal;
    portal.picture = args[1];
    portal.log = args[2];
    if (const int at = args.indexOf("--answer"); at > 0)
        portal.answer = args.value(at + 1).toUInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "cannot take the portal's name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "PortalStandIn.moc"
