#pragma once
// The archiver plug-in BivPackEx: the host's entry to packing, unpacking and the
// archive browser.
#include "plugins/BivPlugins.h"

#include <QObject>

class cBivPack : public QObject, public IBivPack {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IBivPack_iid FILE "BivPackEx.json")
    Q_INTERFACES(IBivPack)
public:
    cBivPack();
    ~cBivPack() override;

    bool IsBusy() const override;
    void SetFont(const QString& sFontName, const QFont& font) override;
    void Configure() override;
    bool CanCreateArchive() override;
    bool CreateArchive(const QString& sArcFile, const QString& sArcDir, const QString& sArcList,
                       QWidget* fParent) override;
    bool OpenArchive(const QString& sArcFile, const QString& sArcDir, QWidget* fParent) override;
    bool CanOpenArchive(const QString& sArcFile, int* nArcMode = nullptr, bool bMsg = false) override;
    void SetTempDir(const QString& sTempDir) override;

private:
    // The private folder used until the program names its own; removed when replaced.
    QString m_ownTempDir;
};
