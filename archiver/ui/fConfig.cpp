#include "fConfig.h"

#include "mArcMain.h"

#include "icons/mmFormStyle.h"
#include "shell/mmWinDefs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace mArcMain;

namespace {
const char* const kPackNames[3] = {"ZIP", "LHA", "CAB"};
const int kPackBits[3] = {WriterZip, WriterLha, WriterCab};
const int kPackSlots[3] = {VerZipWriter, VerLhaWriter, VerCabWriter};
const char* const kUnpackNames[7] = {"ZIP", "RAR", "ARJ", "LHA", "CAB", "TAR", "ACE"};
const int kUnpackBits[7] = {ArcZip, ArcRar, ArcArj, ArcLha, ArcCab, ArcTar, ArcAce};
const int kUnpackSlots[7] = {VerZip, VerRar, VerArj, VerLha, VerCab, VerTar, VerAce};
} // namespace

fConfig::fConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fConfig"));
    setWindowTitle(QStringLiteral("Archiver Configurarion"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Settings& s = Arc();
    s.ArcEnabledMask = s.ArcUserMask & s.ArcAvailMask;

    auto* cmdOK = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setAutoDefault(false);
    auto* cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto* fraPack = new QGroupBox(QStringLiteral("Use Internal Packer"), this);
    auto* packLay = new QVBoxLayout(fraPack);
    for (int i = 0; i < 3; ++i) {
        const QString ver = s.ArcVersionText[kPackSlots[i]];
        chkPacker[i] = new QCheckBox(QLatin1String(kPackNames[i]) + QLatin1Char(' ') + ver, fraPack);
        chkPacker[i]->setObjectName(QStringLiteral("chkPacker(%1)").arg(i));
        chkPacker[i]->setEnabled(!ver.isEmpty());
        chkPacker[i]->setChecked((s.ArcEnabledMask & kPackBits[i]) != 0);
        packLay->addWidget(chkPacker[i]);
    }
    packLay->addStretch(1);
    auto* fraUnpack = new QGroupBox(QStringLiteral("Use Internal UnPacker"), this);
    auto* unpackLay = new QVBoxLayout(fraUnpack);
    for (int i = 0; i < 7; ++i) {
        const QString ver = s.ArcVersionText[kUnpackSlots[i]];
        chkUnPacker[i] = new QCheckBox(QLatin1String(kUnpackNames[i]) + QLatin1Char(' ') + ver, fraUnpack);
        chkUnPacker[i]->setObjectName(QStringLiteral("chkUnPacker(%1)").arg(i));
        chkUnPacker[i]->setEnabled(!ver.isEmpty());
        chkUnPacker[i]->setChecked((s.ArcEnabledMask & kUnpackBits[i]) != 0);
        unpackLay->addWidget(chkUnPacker[i]);
    }

    auto* frames = new QHBoxLayout;
    frames->addWidget(fraPack);
    frames->addWidget(fraUnpack);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(frames);
    lay->addLayout(buttons);
    setTabOrder(cmdOK, cmdCancel);
    cmdOK->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        Settings& st = Arc();
        int mask = 0;
        for (int i = 0; i < 3; ++i)
            if (chkPacker[i]->isEnabled() && chkPacker[i]->isChecked())
                mask |= kPackBits[i];
        for (int i = 0; i < 7; ++i)
            if (chkUnPacker[i]->isEnabled() && chkUnPacker[i]->isChecked())
                mask |= kUnpackBits[i];
        st.ArcUserMask = mask;
        st.ArcEnabledMask = st.ArcUserMask & st.ArcAvailMask;
        WriteUserMask(st.ArcUserMask);
        accept();
    });
    connect(cmdCancel, &QPushButton::clicked, this, &fConfig::reject);
    mmWinDefs::ApplyFontToControls(this, s.ArcFontName);
    adjustSize();
    mmFormStyle::CenterForm(this);
}

void fConfig::reject() {
    // Cancel forgets the changes: the stored mask counts again.
    Settings& s = Arc();
    s.ArcUserMask = ReadUserMask();
    s.ArcEnabledMask = s.ArcUserMask & s.ArcAvailMask;
    QDialog::reject();
}
