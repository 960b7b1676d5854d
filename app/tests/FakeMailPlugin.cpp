// A stand-in mail plug-in that records the calls it gets in its "calls" property.
#include "plugins/BivPlugins.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

// IsBusy always answers false. Every other call appends its name to "calls", with the font name
// for SetFont, for the tests to read back.
class FakeMail : public QObject, public IBivMail {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivMail_iid)
    Q_INTERFACES(IBivMail)
public:
    bool IsBusy() const override { return false; }
    void SetFont(const QString& name, const QFont&) override { log("SetFont " + name); }
    void SetParentWnd(QWidget*) override { log("SetParentWnd"); }
    void Configure() override { log("Configure"); }
    void CheckMail() override { log("CheckMail"); }
    void ViewMail() override { log("ViewMail"); }

private:
    // An unset property reads as an empty list, so the first call starts the record.
    void log(const QString& s) { setProperty("calls", property("calls").toStringList() << s); }
};

#include "FakeMailPlugin.moc"
