// A stand-in FTP plug-in that records the calls it gets in its "calls" property.
#include "plugins/BivPlugins.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

// IsBusy always answers false. Every other call appends its name, plus the string argument where
// there is one, to "calls", which the configuration tests read through pluginCalls.
class FakeFtp : public QObject, public IBivFtp {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivFtp_iid)
    Q_INTERFACES(IBivFtp)
public:
    bool IsBusy() const override { return false; }
    void SetFont(const QString& name, const QFont&) override { log("SetFont " + name); }
    void SetAppPath(const QString& path) override { log("SetAppPath " + path); }
    void Configure() override { log("Configure"); }
    void FTPConnect() override { log("FTPConnect"); }
    void FTPConnectEx(const QString& url, QWidget*) override { log("FTPConnectEx " + url); }
    void SetTempDir(const QString& dir) override { log("SetTempDir " + dir); }

private:
    // Read, append, write back. Before the first call the property is unset and toStringList gives
    // an empty list.
    void log(const QString& s) { setProperty("calls", property("calls").toStringList() << s); }
};

#include "FakeFtpPlugin.moc"
