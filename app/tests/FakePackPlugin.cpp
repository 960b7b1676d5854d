// A stand-in archiver plug-in that records the calls it gets in its "calls" property.
// Its answers follow the properties "busy" (IsBusy) and "refuse" (OpenArchive gives
// false for every archive).
#include "plugins/BivPlugins.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class FakePack : public QObject, public IBivPack {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivPack_iid)
    Q_INTERFACES(IBivPack)
public:
    bool IsBusy() const override { return property("busy").toBool(); }
    void SetFont(const QString& name, const QFont&) override { log("SetFont " + name); }
    void Configure() override { log("Configure"); }
    bool CanCreateArchive() override { return true; }
    bool CreateArchive(const QString& file, const QString& dir, const QString& list, QWidget*) override {
        log("CreateArchive " + file + " " + dir + " " + QString(list).replace("\r\n", "|"));
        return true;
    }
    bool OpenArchive(const QString& file, const QString& dir, QWidget* owner) override {
        log("OpenArchive " + file + " " + dir);
        if (property("refuse").toBool())
            return false;
        // Its window, owned by the main window as the archiver's own is.
        auto* window = new QWidget(owner, Qt::Window);
        window->setObjectName("fakeArchiveWindow");
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        return true;
    }
    bool CanOpenArchive(const QString& file, int* mode, bool) override {
        log("CanOpenArchive " + file);
        if (mode)
            *mode = 16;
        return true;
    }
    void SetTempDir(const QString& dir) override { log("SetTempDir " + dir); }

private:
    void log(const QString& s) { setProperty("calls", property("calls").toStringList() << s); }
};

#include "FakePackPlugin.moc"
