/*
 * Lets the user switch the built-in packers and unpackers on or off, and choose whether Enter
 * opens an archive in the panel. Parallel tables give each format its label, its bit in the user
 * mask and the slot of its version text; a format with no version text gets a greyed checkbox. OK
 * rebuilds the user mask from the boxes, recomputes the enabled mask as the user mask AND the
 * available mask, and stores both the mask and the Enter choice. Cancel reads the stored mask
 * back.
 */
#include "fConfig.h"

#include "mArcMain.h"

#include "ArchiveFolder.h"

#include "icons/mmFormStyle.h"
#include "shell/mmWinDefs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace mArcMain;

namespace {
// The three pack tables are indexed alike, and so are the three unpack tables: entry i of each
// describes the same format.
const char* const kPackNames[fConfig::kPackers] = {"ZIP", "LHA", "CAB", "TAR", "7Z"};
const int kPackBits[fConfig::kPackers] = {WriterZip, WriterLha, WriterCab, WriterTar, Writer7z};
const int kPackSlots[fConfig::kPackers] = {VerZipWriter, VerLhaWriter, VerCabWriter, VerTarWriter,
                                           Ver7zWriter};
const char* const kUnpackNames[fConfig::kUnpackers] = {"ZIP", "RAR", "ARJ", "LHA", "CAB", "TAR", "ACE", "7Z"};
const int kUnpackBits[fConfig::kUnpackers] = {ArcZip, ArcRar, ArcArj, ArcLha, ArcCab, ArcTar, ArcAce, Arc7z};
const int kUnpackSlots[fConfig::kUnpackers] = {VerZip, VerRar, VerArj, VerLha, VerCab, VerTar, VerAce, Ver7z};
} // namespace

fConfig::fConfig(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fConfig"));
    setWindowTitle(QStringLiteral("Archiver Configurarion"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Settings& s = Arc();
    // The enabled mask is recomputed on opening, so a box starts checked only for a format that
    // the user wants and that is available.
    s.ArcEnabledMask = s.ArcUserMask & s.ArcAvailMask;

    auto* cmdOK = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Neither button is auto-default, so having focus does not make Enter press it.
    cmdOK->setAutoDefault(false);
    auto* cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);

    auto* fraPack = new QGroupBox(QStringLiteral("Use Internal Packer"), this);
    auto* packLay = new QVBoxLayout(fraPack);
    for (int i = 0; i < kPackers; ++i) {
        const QString ver = s.ArcVersionText[kPackSlots[i]];
        chkPacker[i] = new QCheckBox(QLatin1String(kPackNames[i]) + QLatin1Char(' ') + ver, fraPack);
        chkPacker[i]->setObjectName(QStringLiteral("chkPacker(%1)").arg(i));
        // With no version text the format cannot be switched, and its box is greyed.
        chkPacker[i]->setEnabled(!ver.isEmpty());
        chkPacker[i]->setChecked((s.ArcEnabledMask & kPackBits[i]) != 0);
        packLay->addWidget(chkPacker[i]);
    }
    packLay->addStretch(1);
    auto* fraUnpack = new QGroupBox(QStringLiteral("Use Internal UnPacker"), this);
    auto* unpackLay = new QVBoxLayout(fraUnpack);
    for (int i = 0; i < kUnpackers; ++i) {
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
    // Beside the two frames: whether Enter on an archive in a panel opens it in the panel.
    chkEnterInPanel =
        new QCheckBox(QStringLiteral("&Enter opens an archive in the panel (Ctrl+PgDown always does)"), this);
    chkEnterInPanel->setObjectName(QStringLiteral("chkEnterInPanel"));
    chkEnterInPanel->setChecked(cArchiveFolder::enterOpensInPanel());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(frames);
    lay->addWidget(chkEnterInPanel);
    lay->addLayout(buttons);
    setTabOrder(cmdOK, cmdCancel);
    cmdOK->setFocus();

    connect(cmdOK, &QPushButton::clicked, this, [this] {
        Settings& st = Arc();
        int mask = 0;
        for (int i = 0; i < kPackers; ++i)
            if (chkPacker[i]->isEnabled() && chkPacker[i]->isChecked())
                mask |= kPackBits[i];
        for (int i = 0; i < kUnpackers; ++i)
            if (chkUnPacker[i]->isEnabled() && chkUnPacker[i]->isChecked())
                mask |= kUnpackBits[i];
        st.ArcUserMask = mask;
        st.ArcEnabledMask = st.ArcUserMask & st.ArcAvailMask;
        WriteUserMask(st.ArcUserMask);
        cArchiveFolder::setEnterOpensInPanel(chkEnterInPanel->isChecked());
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
    // The constructor has already rewritten the enabled mask, so it is rebuilt here from the user
    // mask read back from storage.
    s.ArcUserMask = ReadUserMask();
    s.ArcEnabledMask = s.ArcUserMask & s.ArcAvailMask;
    QDialog::reject();
}
